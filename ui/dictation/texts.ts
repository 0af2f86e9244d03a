// UI texts of this area, by language and namespace; merged into the translation resources.
import type { TextTree } from "../shell/i18n/types";

export const texts: TextTree = {
  en: {
    desktop: {
      recording: {
        noSpeechTitle: "No speech detected",
        noSpeechMessage: "I didn't catch any speech. Try again when you're ready.",
        noSignalTitle: "No microphone signal",
        noSignalMessage: "No audio from the mic — check your sound input settings.",
        noSignalClamshellMessage: "The built-in mic is off — open your laptop lid wider.",
        micFallbackTitle: "Selected microphone unavailable",
        micFallbackMessage: "{{requestedDevice}} is not available. This recording is using {{actualDevice}} instead.",
      },
    },
  },
  "zh-TW": {
    desktop: {
      recording: {
        noSpeechTitle: "未偵測到語音",
        noSpeechMessage: "我沒有聽到任何語音。準備好後再試一次。",
        noSignalTitle: "沒有麥克風訊號",
        noSignalMessage: "麥克風沒有收到聲音——請檢查音訊輸入設定。",
        noSignalClamshellMessage: "內建麥克風已關閉——請把筆電上蓋再打開一些。",
        micFallbackTitle: "所選的麥克風無法使用",
        micFallbackMessage: "{{requestedDevice}} 目前無法使用，這次錄音改用 {{actualDevice}}。",
      },
    },
  },
};
