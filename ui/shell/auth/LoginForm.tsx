// The sign-in form: e-mail, then the 6-digit code the service mailed.
import { useId, useLayoutEffect, useRef, useState, type ChangeEvent, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Button, Field, Input } from "../../design";
import { useFirstScreen } from "../useFirstScreen";

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const CODE_PATTERN = /^\d{6}$/;
export const appDisplayName = "VUMO Razuv";

export interface LoginFormProps {
  error: string | null;
  requestOtp(email: string): Promise<boolean>;
  verifyOtp(email: string, code: string): Promise<boolean>;
  clearError(): void;
}

export function LoginForm({ error, requestOtp, verifyOtp, clearError }: LoginFormProps) {
  useFirstScreen();
  const { t } = useTranslation("desktop");
  const [step, setStep] = useState<"email" | "code">("email");
  const [email, setEmail] = useState("");
  const [code, setCode] = useState("");
  const [submittedEmail, setSubmittedEmail] = useState("");
  const [busy, setBusy] = useState(false);
  const [localError, setLocalError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const emailInput = useRef<HTMLInputElement>(null);
  const codeInput = useRef<HTMLInputElement>(null);
  const ids = useId();

  // Each step's field takes the keyboard as soon as it appears, so what the user types next lands
  // in it: the address field was disabled while the code was requested, which took the focus away.
  // Before the paint, so no key lands between the field showing and the field taking the focus.
  useLayoutEffect(() => {
    (step === "code" ? codeInput : emailInput).current?.focus();
  }, [step]);

  const clearMessages = () => {
    setLocalError(null);
    setInfo(null);
    clearError();
  };

  const submitEmail = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    clearMessages();
    const address = email.trim().toLowerCase();
    if (!EMAIL_PATTERN.test(address)) {
      setLocalError(t("auth.errorInvalidEmail"));
      return;
    }
    setEmail(address);
    setBusy(true);
    const ok = await requestOtp(address);
    setBusy(false);
    if (ok) {
      setSubmittedEmail(address);
      setStep("code");
    }
  };

  const submitCode = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    clearMessages();
    const trimmed = code.trim();
    if (!CODE_PATTERN.test(trimmed)) {
      setLocalError(t("auth.errorCodeLength"));
      return;
    }
    setBusy(true);
    await verifyOtp(submittedEmail, trimmed);
    setBusy(false);
  };

  const resend = async () => {
    if (busy) return;
    clearMessages();
    setBusy(true);
    const ok = await requestOtp(submittedEmail);
    setBusy(false);
    if (ok) setInfo(t("auth.newCodeSentMessage"));
  };

  const useDifferentEmail = () => {
    if (busy) return;
    setStep("email");
    setCode("");
    clearMessages();
  };

  const onEmailChange = (event: ChangeEvent<HTMLInputElement>) => {
    setEmail(event.target.value);
    clearMessages();
  };

  const onCodeChange = (event: ChangeEvent<HTMLInputElement>) => {
    setCode(event.target.value.replace(/\D/g, "").slice(0, 6));
    clearMessages();
  };

  return (
    <div className="login-screen">
      <div className="window-drag-strip" data-window-drag="" style={{ height: 28 }} />
      <main className="login-card">
        <h1 className="login-title">{appDisplayName}</h1>
        <p className="login-tagline">{t("app.tagline")}</p>
        {step === "email" ? (
          <>
            <h2 className="login-heading">{t("auth.emailHeading")}</h2>
            <p className="login-lead">{t("auth.emailSubhead")}</p>
            <form className="login-form" noValidate onSubmit={submitEmail}>
              <Field label={t("auth.emailLabel")} htmlFor={`${ids}-email`}>
                <Input
                  ref={emailInput}
                  id={`${ids}-email`}
                  type="email"
                  name="email"
                  autoFocus
                  autoComplete="email"
                  placeholder={t("auth.emailPlaceholder")}
                  value={email}
                  disabled={busy}
                  onChange={onEmailChange}
                />
              </Field>
              <Button type="submit" className="w-full" disabled={busy}>
                {busy ? t("auth.sendingButton") : t("auth.sendCodeButton")}
              </Button>
            </form>
          </>
        ) : (
          <>
            <h2 className="login-heading">{t("auth.codeHeading")}</h2>
            <p className="login-lead">{t("auth.codeSubhead", { email: submittedEmail })}</p>
            <form className="login-form" noValidate onSubmit={submitCode}>
              <Field label={t("auth.codeLabel")} htmlFor={`${ids}-code`}>
                <Input
                  ref={codeInput}
                  id={`${ids}-code`}
                  className="login-code"
                  name="code"
                  autoFocus
                  inputMode="numeric"
                  autoComplete="one-time-code"
                  maxLength={6}
                  placeholder={t("auth.codePlaceholder")}
                  value={code}
                  onChange={onCodeChange}
                />
              </Field>
              <Button type="submit" className="w-full" disabled={busy}>
                {busy ? t("auth.verifyingButton") : t("auth.verifyButton")}
              </Button>
              <div className="login-links">
                <Button variant="ghost" size="sm" disabled={busy} onClick={useDifferentEmail}>
                  {t("auth.useDifferentEmailLink")}
                </Button>
                <Button variant="ghost" size="sm" disabled={busy} onClick={resend}>
                  {t("auth.resendCodeLink")}
                </Button>
              </div>
            </form>
          </>
        )}
        {localError && (
          <p className="alert show login-error" role="alert">
            {localError}
          </p>
        )}
        {info && <p className="note login-info">{info}</p>}
        {error && (
          <p className="alert show login-error" role="alert">
            {error}
          </p>
        )}
      </main>
    </div>
  );
}
