// The six-step onboarding wizard: welcome, permissions, hotkey, practice dictation, dictionary
// terms, done. Full window; it fits the window's height to its content while it is shown.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { invokeCommand } from "../../shell/bridge";
import { appDisplayName } from "../../shell/auth/LoginForm";
import type { RecordingTriggerKind, Settings } from "../../shell/settings";
import { triggerDisplayName } from "../../integration/hotkeys/shortcutModel";
import { useHotkeyRecorder } from "../../integration/hotkeys/useHotkeyRecorder";
import { Button, Input, prefersReducedMotion } from "../components";
import { allPermissionsGranted, type PermissionKind, type PermissionSnapshot } from "./permissionsOnboardingStore";
import { usePracticeDictation } from "./usePracticeDictation";
import "./onboarding.css";

export const STEP_COUNT = 6;
export const WIZARD_WIDTH = 760;
export const MIN_HEIGHT = 480;
export const MAX_HEIGHT = 880;
export const MAIN_WINDOW_SIZE = { width: 950, height: 700 };
const SUGGESTIONS = ["Slack", "Figma", "OKR", "KPI"];
const TERM_MAX_LENGTH = 40;

export interface OnboardingWizardProps {
  permissionSnapshot: PermissionSnapshot | null;
  permissionsPending: boolean;
  restartRequiredPermission: PermissionKind | null;
  onOpenPermissionSettings(kind: PermissionKind): void | Promise<void>;
  onRestartApp(): void | Promise<void>;
  onDismissRestartPrompt(): void;
  recordingTrigger: RecordingTriggerKind;
  hotkey: string;
  updateSettings(partial: Partial<Settings>): Promise<boolean>;
  onComplete(): Promise<boolean>;
}

const phaseOfStep = [0, 0, 0, 1, 2, 2];

// Shows `text` one more character every `intervalMs`; returns the function that stops it.
export function typeOutText(text: string, intervalMs: number, set: (shown: string) => void, done?: () => void): () => void {
  let count = 0;
  set("");
  const timer = setInterval(() => {
    count += 1;
    set(text.slice(0, count));
    if (count >= text.length) {
      clearInterval(timer);
      done?.();
    }
  }, intervalMs);
  return () => clearInterval(timer);
}

export function splitSeedTerms(text: string): string[] {
  return text
    .split(",")
    .map((term) => term.trim())
    .filter((term) => term.length > 0);
}

// The window height for content of `wanted` px on a screen `available` px high (0: unknown).
export function fittedHeight(wanted: number, available: number | undefined): number {
  const upper = available ? Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, available - 48)) : MAX_HEIGHT;
  return Math.min(Math.max(Math.ceil(wanted), MIN_HEIGHT), upper);
}

function setWindowSize(width: number, height: number): void {
  invokeCommand("plugin:window|set_size", { value: { Logical: { width, height } } }).catch(() => undefined);
}

export function WizardWaveBars({ count, className }: { count: number; className?: string }) {
  return (
    <span className={className ? `wizard-wave ${className}` : "wizard-wave"} aria-hidden="true">
      {Array.from({ length: count }, (_, i) => (
        <span key={i} style={{ animationDelay: `${(i * 70) % 800}ms` }} />
      ))}
    </span>
  );
}

interface PermissionRowProps {
  index: number;
  granted: boolean;
  title: string;
  description: string;
  hint: string;
  pending: boolean;
  grantedLabel: string;
  notGrantedLabel: string;
  openLabel: string;
  onOpen(): void;
}

export function WizardPermissionRow(props: PermissionRowProps) {
  return (
    <div className="wizard-perm" data-done={props.granted ? "" : undefined} data-testid={`wizard-permission-${props.index}`}>
      <span className="wizard-perm-index">
        {String(props.index).padStart(2, "0")}
        {props.granted ? <span className="wizard-check" aria-hidden="true">✓</span> : null}
      </span>
      <div className="wizard-perm-body">
        <strong>{props.title}</strong>
        <p>{props.description}</p>
        <span className="wizard-perm-state">
          <span className="wizard-dot" aria-hidden="true" />
          {props.granted ? props.grantedLabel : props.notGrantedLabel}
        </span>
        {props.granted ? null : (
          <div className="wizard-perm-action">
            <Button variant="secondary" size="sm" disabled={props.pending} onClick={props.onOpen}>
              {props.openLabel}
            </Button>
            <span className="wizard-hint">{props.hint}</span>
          </div>
        )}
      </div>
    </div>
  );
}

// Icons are drawn inline: the desktop's fonts may lack the symbol characters.
function MicIcon() {
  return (
    <svg className="wizard-icon" viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <rect x="5.5" y="1.5" width="5" height="8.5" rx="2.5" fill="none" stroke="currentColor" strokeWidth="1.4" />
      <path d="M3 7.5a5 5 0 0 0 10 0M8 12.5v2.5" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
    </svg>
  );
}

function ShieldIcon() {
  return (
    <svg className="wizard-icon" viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <path d="M8 1.5l5.5 2v4c0 3.4-2.3 6-5.5 7-3.2-1-5.5-3.6-5.5-7v-4z" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinejoin="round" />
    </svg>
  );
}

function KeyCap({ children, large = false }: { children: ReactNode; large?: boolean }) {
  return <kbd className={large ? "wizard-key wizard-key-large" : "wizard-key"}>{children}</kbd>;
}

function HotkeyControl({
  recordingTrigger,
  hotkey,
  updateSettings,
}: Pick<OnboardingWizardProps, "recordingTrigger" | "hotkey" | "updateSettings">) {
  const { t } = useTranslation("desktop");
  const recorder = useHotkeyRecorder({ triggerKind: recordingTrigger, shortcut: hotkey, updateSettings });
  const cancel = useRef(recorder.cancelCapture);
  cancel.current = recorder.cancelCapture;
  const capturing = useRef(recorder.isCapturing);
  capturing.current = recorder.isCapturing;
  // Leaving the step ends a capture in progress.
  useEffect(
    () => () => {
      if (capturing.current) cancel.current();
    },
    [],
  );
  const hint = recorder.isCapturing
    ? t("wizard.hotkeyCapturingHint")
    : (recorder.error ?? t("wizard.hotkeyResetHint"));
  return (
    <div className="wizard-hotkey-control">
      <span>{t("wizard.hotkeyResetLabel")}</span>
      <button
        type="button"
        className={recorder.isCapturing ? "hotkey recording" : "hotkey"}
        aria-label={t("wizard.hotkeyResetLabel")}
        data-recording={recorder.isCapturing ? "" : undefined}
        ref={recorder.inputRef}
        onClick={recorder.startCapture}
      >
        {recorder.displayText}
      </button>
      <span className="wizard-hint" data-testid="wizard-hotkey-hint">
        {hint}
      </span>
    </div>
  );
}

export function OnboardingWizard(props: OnboardingWizardProps) {
  const { t } = useTranslation("desktop");
  const restartPending = props.restartRequiredPermission !== null;
  const [step, setStep] = useState(restartPending ? 1 : 0);
  const [practiceSucceeded, setPracticeSucceeded] = useState(false);
  const [terms, setTerms] = useState(() => splitSeedTerms(t("wizard.dictSeedTerms")));
  const [termInput, setTermInput] = useState("");
  const [completing, setCompleting] = useState(false);
  const [completionFailed, setCompletionFailed] = useState(false);
  const [welcomeText, setWelcomeText] = useState("");
  const [resultText, setResultText] = useState("");
  const wizardRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const headingRef = useRef<HTMLHeadingElement>(null);
  // Where the page can't evaluate media queries, the wizard moves.
  const motionless = prefersReducedMotion(false);

  const practice = usePracticeDictation({ active: step === 3, onSuccess: () => setPracticeSucceeded(true) });
  const allGranted = allPermissionsGranted(props.permissionSnapshot);
  const grantedCount = props.permissionSnapshot
    ? [props.permissionSnapshot.microphone, props.permissionSnapshot.accessibility].filter((s) => s === "authorized").length
    : 0;
  const key = triggerDisplayName(props.recordingTrigger);
  const appName = appDisplayName;

  // Each step starts at the top with its heading focused.
  useEffect(() => {
    const content = contentRef.current;
    if (content) content.scrollTop = 0;
    headingRef.current?.focus({ preventScroll: true });
  }, [step]);

  // Window fitting, afresh for each step.
  useLayoutEffect(() => {
    const wizard = wizardRef.current;
    const content = contentRef.current;
    const inner = content?.firstElementChild as HTMLElement | null | undefined;
    if (!wizard || !content || !inner || typeof ResizeObserver === "undefined") return;
    let lastHeight = 0;
    const fit = () => {
      const wanted = wizard.clientHeight - content.clientHeight + inner.scrollHeight;
      const height = fittedHeight(wanted, window.screen?.availHeight);
      if (Math.abs(height - lastHeight) > 4) {
        lastHeight = height;
        setWindowSize(WIZARD_WIDTH, height);
      }
    };
    const observer = new ResizeObserver(fit);
    observer.observe(inner);
    fit();
    return () => observer.disconnect();
  }, [step]);

  useEffect(() => () => setWindowSize(MAIN_WINDOW_SIZE.width, MAIN_WINDOW_SIZE.height), []);

  // The welcome sentence types itself out.
  useEffect(() => {
    if (step !== 0) return;
    const sentence = t("wizard.welcomeDemoSentence");
    if (motionless) {
      setWelcomeText(sentence);
      return;
    }
    setWelcomeText("");
    let stopTyping: (() => void) | null = null;
    const wait = setTimeout(() => {
      stopTyping = typeOutText(sentence, 46, setWelcomeText);
    }, 650);
    return () => {
      clearTimeout(wait);
      stopTyping?.();
    };
  }, [step, motionless, t]);

  // The practice result types itself out once it is there.
  useEffect(() => {
    if (practice.phase !== "done") {
      setResultText("");
      return;
    }
    if (motionless) {
      setResultText(practice.text);
      return;
    }
    return typeOutText(practice.text, 34, setResultText);
  }, [practice.phase, practice.text, motionless]);

  const addTerm = useCallback((raw: string) => {
    const term = raw.trim();
    if (!term) return;
    setTerms((current) => (current.includes(term) ? current : [...current, term]));
  }, []);

  const primaryDisabled =
    completing ||
    ((step === 1 || step === 5) && (!allGranted || restartPending)) ||
    (step === 3 && !practiceSucceeded);

  const primaryLabel =
    step === 0
      ? t("wizard.nextStartSetup")
      : step === 4
        ? t("wizard.nextAddAndContinue")
        : step === 5
          ? t("wizard.nextEnter", { appName })
          : t("wizard.nextContinue");

  let gateNote: { text: string; alert: boolean } | null = null;
  if (completionFailed) gateNote = { text: t("wizard.completeFailed"), alert: true };
  else if ((step === 1 || step === 5) && !allGranted) gateNote = { text: t("wizard.gatePermissions"), alert: false };
  else if (step === 3 && !practiceSucceeded) gateNote = { text: t("wizard.gateDictation"), alert: false };

  const onPrimary = async () => {
    if (step < 5) {
      setStep(step + 1);
      return;
    }
    if (completing) return;
    setCompleting(true);
    setCompletionFailed(false);
    let ok = false;
    try {
      ok = await props.onComplete();
    } catch {
      ok = false;
    }
    if (!ok) {
      setCompleting(false);
      setCompletionFailed(true);
    }
  };

  const skipGuide = () => {
    if (allGranted && !restartPending) {
      setPracticeSucceeded(true);
      setStep(5);
    } else {
      setStep(1);
    }
  };

  const phases = [t("wizard.phaseSetup"), t("wizard.phasePractice"), t("wizard.phaseDone")];
  const currentPhase = phaseOfStep[step];
  const heading = (text: string) => (
    <h1 ref={headingRef} tabIndex={-1} className="wizard-title">
      {text}
    </h1>
  );

  let body: ReactNode;
  if (step === 0) {
    body = (
      <section className="wizard-step" data-step="welcome">
        <p className="wizard-eyebrow">{t("wizard.welcomeEyebrow", { appName })}</p>
        {heading(t("wizard.welcomeTitle"))}
        <p className="wizard-lead">{t("wizard.welcomeLead", { key })}</p>
        <div className="wizard-demo">
          <div className="wizard-demo-line">
            <WizardWaveBars count={7} />
            <span data-testid="wizard-welcome-text">{welcomeText}</span>
            <span className="wizard-caret" aria-hidden="true" />
          </div>
          <p className="wizard-demo-caption">
            <KeyCap>{key}</KeyCap> {t("wizard.welcomeDemoCaption", { key })}
          </p>
        </div>
        <ul className="wizard-trio">
          {[1, 2, 3].map((n) => (
            <li key={n}>
              <strong>{t(`wizard.welcomeTrio${n}Title`)}</strong>
              <span>{t(`wizard.welcomeTrio${n}Body`)}</span>
            </li>
          ))}
        </ul>
      </section>
    );
  } else if (step === 1) {
    const snapshot = props.permissionSnapshot;
    body = (
      <section className="wizard-step" data-step="permissions">
        <p className="wizard-eyebrow">{t("wizard.permEyebrow")}</p>
        {heading(t("wizard.permTitle"))}
        <p className="wizard-lead">{t("wizard.permLead", { appName })}</p>
        <p className="wizard-privacy">
          <ShieldIcon /> {t("wizard.permPrivacy", { key })}
        </p>
        <p className="wizard-granted" data-testid="wizard-granted">
          {t("wizard.permGrantedLabel")} {t("wizard.permGrantedCount", { count: grantedCount })}
        </p>
        <WizardPermissionRow
          index={1}
          granted={snapshot?.microphone === "authorized"}
          title={t("wizard.permMicTitle")}
          description={t("wizard.permMicDesc")}
          hint={t("permissions.microphoneHint")}
          pending={props.permissionsPending}
          grantedLabel={t("permissions.grantedStatus")}
          notGrantedLabel={t("permissions.notGrantedStatus")}
          openLabel={t("permissions.openSettingsButton")}
          onOpen={() => void props.onOpenPermissionSettings("microphone")}
        />
        <WizardPermissionRow
          index={2}
          granted={snapshot?.accessibility === "authorized"}
          title={t("wizard.permAxTitle")}
          description={t("wizard.permAxDesc", { appName })}
          hint={t("permissions.accessibilityHint")}
          pending={props.permissionsPending}
          grantedLabel={t("permissions.grantedStatus")}
          notGrantedLabel={t("permissions.notGrantedStatus")}
          openLabel={t("permissions.openSettingsButton")}
          onOpen={() => void props.onOpenPermissionSettings("accessibility")}
        />
        {restartPending ? (
          <div className="wizard-restart" role="status">
            <p>
              {props.restartRequiredPermission === "microphone"
                ? t("permissions.restartForMicrophoneMessage")
                : t("permissions.restartForPermissionMessage")}
            </p>
            <Button variant="secondary" size="sm" disabled={props.permissionsPending} onClick={() => void props.onRestartApp()}>
              {t("permissions.restartAppButton")}
            </Button>
            <Button variant="ghost" size="sm" disabled={props.permissionsPending} onClick={props.onDismissRestartPrompt}>
              {t("permissions.continueSetupButton")}
            </Button>
          </div>
        ) : null}
      </section>
    );
  } else if (step === 2) {
    body = (
      <section className="wizard-step" data-step="hotkey">
        <p className="wizard-eyebrow">{t("wizard.hotkeyEyebrow")}</p>
        {heading(t("wizard.hotkeyTitle"))}
        <p className="wizard-lead">{t("wizard.hotkeyLead", { appName, key })}</p>
        <div className="wizard-card">
          <span className={motionless ? "wizard-key-press still" : "wizard-key-press"}>
            <KeyCap large>{key}</KeyCap>
          </span>
          <p>{t("wizard.hotkeySay")}</p>
          <ol className="wizard-hotkey-steps">
            {[1, 2, 3].map((n) => (
              <li key={n}>
                <strong>{t(`wizard.hotkeyStep${n}Label`)}</strong>
                <span>{t(`wizard.hotkeyStep${n}Desc`, { key })}</span>
              </li>
            ))}
          </ol>
        </div>
        <HotkeyControl recordingTrigger={props.recordingTrigger} hotkey={props.hotkey} updateSettings={props.updateSettings} />
      </section>
    );
  } else if (step === 3) {
    const label = {
      idle: t("wizard.dictateStart"),
      recording: t("wizard.dictateRecording"),
      processing: t("wizard.dictateProcessing"),
      done: t("wizard.dictateRecordAgain"),
      error: t("wizard.dictateRetry"),
    }[practice.phase];
    const errorText =
      practice.errorKind === "noSpeech"
        ? t("wizard.dictateErrorNoSpeech")
        : practice.errorKind === "rateLimited"
          ? t("wizard.dictateErrorRateLimited")
          : t("wizard.dictateErrorGeneric");
    let reply: ReactNode;
    if (practice.phase === "recording") {
      reply = (
        <>
          <WizardWaveBars count={5} /> {t("wizard.dictateListening")}
        </>
      );
    } else if (practice.phase === "processing") {
      reply = t("wizard.dictateProcessing");
    } else if (practice.phase === "done") {
      reply = (
        <>
          <span data-testid="wizard-practice-result">{resultText}</span>
          {resultText.length < practice.text.length ? <span className="wizard-caret" aria-hidden="true" /> : null}
        </>
      );
    } else {
      reply = <span className="wizard-placeholder">{t("wizard.dictatePlaceholder")}</span>;
    }
    body = (
      <section className="wizard-step" data-step="practice">
        <p className="wizard-eyebrow">{t("wizard.dictateEyebrow")}</p>
        {heading(t("wizard.dictateTitle"))}
        <p className="wizard-lead">{t("wizard.dictateLead")}</p>
        <div className="wizard-cue">
          <MicIcon /> {t("wizard.dictateCueLabel")}
          <p className="wizard-cue-sentence">{t("wizard.dictateCueSentence")}</p>
        </div>
        <button
          type="button"
          className="wizard-practice-button"
          aria-pressed={practice.phase === "recording"}
          disabled={practice.phase === "processing"}
          onClick={practice.toggle}
          data-phase={practice.phase}
        >
          <MicIcon />
          {practice.phase === "recording" ? <WizardWaveBars count={5} /> : null}
          <span>{label}</span>
        </button>
        {practice.phase === "done" ? (
          <p className="wizard-practice-done">
            <span className="wizard-check" aria-hidden="true">✓</span> {t("wizard.dictateDoneMessage")}
          </p>
        ) : practice.phase === "error" ? (
          <p className="wizard-practice-error" role="alert">
            {errorText}
          </p>
        ) : (
          <p className="wizard-hint">{t("wizard.dictateHint", { key })}</p>
        )}
        <div className="wizard-message">
          <div className="wizard-message-head">
            <span>#</span> <strong>{t("wizard.dictateDemoChannel")}</strong> <span>{t("wizard.dictateDemoMeta")}</span>
          </div>
          <p className="wizard-message-in">{t("wizard.dictateDemoIncoming")}</p>
          <div className="wizard-message-reply" data-testid="wizard-reply">
            {reply}
          </div>
        </div>
      </section>
    );
  } else if (step === 4) {
    const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
      if (event.key !== "Enter") return;
      event.preventDefault();
      addTerm(termInput);
      setTermInput("");
    };
    body = (
      <section className="wizard-step" data-step="terms">
        <p className="wizard-eyebrow">{t("wizard.dictEyebrow")}</p>
        {heading(t("wizard.dictTitle"))}
        <p className="wizard-lead">{t("wizard.dictLead", { appName })}</p>
        <div className="wizard-term-input">
          <Input
            value={termInput}
            maxLength={TERM_MAX_LENGTH}
            placeholder={t("wizard.dictInputPlaceholder")}
            aria-label={t("wizard.dictInputPlaceholder")}
            onChange={(event) => setTermInput(event.target.value)}
            onKeyDown={onKeyDown}
          />
          <Button
            variant="secondary"
            aria-label={t("wizard.dictAddButton")}
            onClick={() => {
              addTerm(termInput);
              setTermInput("");
            }}
          >
            ＋
          </Button>
        </div>
        <ul className="wizard-chips" data-testid="wizard-terms">
          {terms.map((term) => (
            <li key={term}>
              <span>{term}</span>
              <button
                type="button"
                aria-label={t("wizard.dictRemoveLabel", { term })}
                onClick={() => setTerms((current) => current.filter((other) => other !== term))}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
        <p className="wizard-suggest">
          {t("wizard.dictSuggestLabel")}{" "}
          {SUGGESTIONS.map((word) => (
            <button key={word} type="button" className="wizard-suggestion" onClick={() => addTerm(word)}>
              {word}
            </button>
          ))}
        </p>
      </section>
    );
  } else {
    body = (
      <section className="wizard-step" data-step="done">
        <span className="wizard-big-check" aria-hidden="true">✓</span>
        <p className="wizard-eyebrow">{t("wizard.doneEyebrow")}</p>
        {heading(t("wizard.doneTitle"))}
        <p className="wizard-lead">{t("wizard.doneLead", { appName, key })}</p>
        <dl className="wizard-recap">
          <div>
            <dt>{t("wizard.doneRecapHotkeyLabel")}</dt>
            <dd>
              <KeyCap>{key}</KeyCap> {t("wizard.doneRecapHotkeyValue")}
            </dd>
          </div>
          <div>
            <dt>{t("wizard.doneRecapCancelLabel")}</dt>
            <dd>
              <KeyCap>ESC</KeyCap> {t("wizard.doneRecapCancelValue")}
            </dd>
          </div>
          <div>
            <dt>{t("wizard.doneRecapDictLabel")}</dt>
            <dd>{t("wizard.doneRecapDictValue")}</dd>
          </div>
        </dl>
      </section>
    );
  }

  return (
    <div className="wizard" ref={wizardRef} data-testid="onboarding-wizard" data-step-index={step} data-reduced-motion={motionless ? "" : undefined}>
      <header className="wizard-top">
        <div className="wizard-drag" data-window-drag="" />
        <ol className="wizard-phases" aria-label={phases.join(" · ")}>
          {phases.map((label, index) => (
            <li
              key={label}
              data-active={index === currentPhase ? "" : undefined}
              data-done={index < currentPhase ? "" : undefined}
            >
              <span className="wizard-phase-dot">{index + 1}</span>
              <span>{label}</span>
            </li>
          ))}
        </ol>
        <button type="button" className="wizard-skip" onClick={skipGuide}>
          {t("wizard.skipGuide")}
        </button>
      </header>
      <div className="wizard-progress">
        <div className="wizard-progress-fill" style={{ width: `${(step / 5) * 100}%` }} />
      </div>
      <div className="wizard-content" ref={contentRef}>
        <div key={step} className="wizard-step-wrap">
          {body}
        </div>
      </div>
      <footer className="wizard-footer">
        <span className="wizard-count">{t("wizard.stepCount", { current: step + 1, total: STEP_COUNT })}</span>
        {gateNote ? (
          <span className="wizard-gate-note" role={gateNote.alert ? "alert" : undefined}>
            {gateNote.text}
          </span>
        ) : null}
        {step > 0 ? (
          <Button variant="ghost" onClick={() => setStep(step - 1)}>
            {t("wizard.back")}
          </Button>
        ) : null}
        <Button className="wizard-primary" disabled={primaryDisabled} onClick={() => void onPrimary()}>
          {primaryLabel}
        </Button>
      </footer>
    </div>
  );
}
