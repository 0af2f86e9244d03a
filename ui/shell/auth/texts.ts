// Texts of the sign-in form and the session loading line.
import type { TextTree } from "../i18n/types";

export const texts: TextTree = {
  en: {
    desktop: {
      app: {
        loadingSession: "Loading session...",
        tagline: "Razuv input, custom dictionaries, and app-specific rules.",
      },
      auth: {
        emailHeading: "Sign in or sign up",
        emailSubhead:
          "Enter your email and we'll send you a 6-digit code. New here? An account is created automatically.",
        emailLabel: "Email",
        emailPlaceholder: "Enter your email address...",
        sendCodeButton: "Send code",
        sendingButton: "Sending...",
        codeHeading: "Enter your code",
        codeSubhead: "We sent a 6-digit code to {{email}}. It expires in 10 minutes.",
        codeLabel: "Verification code",
        codePlaceholder: "6-digit code",
        verifyButton: "Verify & sign in",
        verifyingButton: "Verifying...",
        useDifferentEmailLink: "Use a different email",
        resendCodeLink: "Resend code",
        newCodeSentMessage: "New code sent.",
        errorInvalidEmail: "Enter a valid email address.",
        errorCodeLength: "Code must be 6 digits.",
        requestCodeError: "Couldn't send the code. Check your connection and try again.",
        verifyCodeError: "Couldn't verify the code. Check your connection and try again.",
      },
    },
  },
  "zh-TW": {
    desktop: {
      app: {
        loadingSession: "正在載入工作階段...",
        tagline: "Razuv 輸入、自訂詞庫與應用程式專屬規則。",
      },
      auth: {
        emailHeading: "登入或註冊",
        emailSubhead: "輸入電子郵件，我們會寄送 6 位數驗證碼給你。第一次使用？系統會自動建立帳號。",
        emailLabel: "電子郵件",
        emailPlaceholder: "輸入你的電子郵件地址...",
        sendCodeButton: "寄送驗證碼",
        sendingButton: "寄送中...",
        codeHeading: "輸入驗證碼",
        codeSubhead: "我們已將 6 位數驗證碼寄到 {{email}}，10 分鐘內有效。",
        codeLabel: "驗證碼",
        codePlaceholder: "6 位數驗證碼",
        verifyButton: "驗證並登入",
        verifyingButton: "驗證中...",
        useDifferentEmailLink: "使用其他電子郵件",
        resendCodeLink: "重新寄送驗證碼",
        newCodeSentMessage: "已重新傳送驗證碼。",
        errorInvalidEmail: "請輸入有效的電子郵件地址。",
        errorCodeLength: "驗證碼必須是 6 位數。",
        requestCodeError: "無法寄送驗證碼，請檢查網路連線後再試一次。",
        verifyCodeError: "無法驗證驗證碼，請檢查網路連線後再試一次。",
      },
    },
  },
};
