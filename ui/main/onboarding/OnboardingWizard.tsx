// The six-step onboarding wizard: welcome, permissions, hotkey, practice dictation, dictionary
// terms, done. Full window; it fits the window's height to its content while it is shown. This is
// the frame around the steps (phases, progress, footer); each step is a component of its own.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { appDisplayName } from "../../shell/auth/LoginForm";
import type { RecordingTriggerKind, Settings } from "../../shell/settings";
import { triggerDisplayName } from "../../integration/hotkeys/shortcutModel";
import { Button, prefersReducedMotion } from "../../design";
import {
  allPermissionsGranted,
  type PermissionKind,
  type PermissionSnapshot,
  type SettingsNotice,
} from "./permissionsOnboardingStore";
import { DoneStep } from "./steps/DoneStep";
import { HotkeyStep } from "./steps/HotkeyStep";
import { PermissionsStep } from "./steps/PermissionsStep";
import { PracticeStep } from "./steps/PracticeStep";
import { splitSeedTerms, TermsStep, withTerm } from "./steps/TermsStep";
import { WelcomeStep } from "./steps/WelcomeStep";
import { usePracticeResultText } from "./typeOutText";
import { usePracticeDictation } from "./usePracticeDictation";
import { useWizardWindowFit } from "./wizardWindow";
import "./onboarding.css";
import { useFirstScreen } from "../../shell/useFirstScreen";

export const STEP_COUNT = 6;
const LAST_STEP = STEP_COUNT - 1;
const PRACTICE_STEP = 3;
const phaseOfStep = [0, 0, 0, 1, 2, 2];

export interface OnboardingWizardProps {
  permissionSnapshot: PermissionSnapshot | null;
  permissionsPending: boolean;
  restartRequiredPermission: PermissionKind | null;
  onOpenPermissionSettings(kind: PermissionKind): void | Promise<void>;
  permissionSettingsNotice?: SettingsNotice | null;
  onRestartApp(): void | Promise<void>;
  onDismissRestartPrompt(): void;
  recordingTrigger: RecordingTriggerKind;
  hotkey: string;
  updateSettings(partial: Partial<Settings>): Promise<boolean>;
  onComplete(): Promise<boolean>;
}

export function OnboardingWizard(props: OnboardingWizardProps) {
  useFirstScreen();
  const { t } = useTranslation("desktop");
  const restartPending = props.restartRequiredPermission !== null;
  const [step, setStep] = useState(restartPending ? 1 : 0);
  const [practiceSucceeded, setPracticeSucceeded] = useState(false);
  const [terms, setTerms] = useState(() => splitSeedTerms(t("wizard.dictSeedTerms")));
  const [termInput, setTermInput] = useState("");
  const [completing, setCompleting] = useState(false);
  const [completionFailed, setCompletionFailed] = useState(false);
  const wizardRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const headingRef = useRef<HTMLHeadingElement>(null);
  // Where the page can't evaluate media queries, the wizard moves.
  const motionless = prefersReducedMotion(false);

  const practice = usePracticeDictation({ active: step === PRACTICE_STEP, onSuccess: () => setPracticeSucceeded(true) });
  const resultText = usePracticeResultText(practice.phase === "done", practice.text, motionless);
  const allGranted = allPermissionsGranted(props.permissionSnapshot);
  // A modifier is named as the keyboard names it; a shortcut of the user's own in their language.
  const keyLabel =
    props.recordingTrigger === "shortcut" ? t("wizard.keyCustomShortcut") : triggerDisplayName(props.recordingTrigger);

  // Each step starts at the top with its heading focused.
  useEffect(() => {
    const content = contentRef.current;
    if (content) content.scrollTop = 0;
    headingRef.current?.focus({ preventScroll: true });
  }, [step]);

  useWizardWindowFit(wizardRef, contentRef, step);

  const addTerm = useCallback((raw: string) => setTerms((current) => withTerm(current, raw)), []);
  const removeTerm = useCallback((term: string) => setTerms((current) => current.filter((other) => other !== term)), []);

  const primaryDisabled =
    completing ||
    ((step === 1 || step === LAST_STEP) && (!allGranted || restartPending)) ||
    (step === PRACTICE_STEP && !practiceSucceeded);

  const primaryLabel =
    step === 0
      ? t("wizard.nextStartSetup")
      : step === 4
        ? t("wizard.nextAddAndContinue")
        : step === LAST_STEP
          ? t("wizard.nextEnter", { appName: appDisplayName })
          : t("wizard.nextContinue");

  let gateNote: { text: string; alert: boolean } | null = null;
  if (completionFailed) gateNote = { text: t("wizard.completeFailed"), alert: true };
  else if ((step === 1 || step === LAST_STEP) && !allGranted) gateNote = { text: t("wizard.gatePermissions"), alert: false };
  else if (step === PRACTICE_STEP && !practiceSucceeded) gateNote = { text: t("wizard.gateDictation"), alert: false };

  const onPrimary = async () => {
    if (step < LAST_STEP) {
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
      setStep(LAST_STEP);
    } else {
      setStep(1);
    }
  };

  const stepProps = { headingRef, keyLabel };
  const bodies: Array<() => ReactNode> = [
    () => <WelcomeStep {...stepProps} motionless={motionless} />,
    () => (
      <PermissionsStep
        {...stepProps}
        snapshot={props.permissionSnapshot}
        pending={props.permissionsPending}
        restartRequiredPermission={props.restartRequiredPermission}
        onOpenPermissionSettings={props.onOpenPermissionSettings}
        settingsNotice={props.permissionSettingsNotice}
        onRestartApp={props.onRestartApp}
        onDismissRestartPrompt={props.onDismissRestartPrompt}
      />
    ),
    () => (
      <HotkeyStep
        {...stepProps}
        motionless={motionless}
        recordingTrigger={props.recordingTrigger}
        hotkey={props.hotkey}
        updateSettings={props.updateSettings}
      />
    ),
    () => <PracticeStep {...stepProps} practice={practice} resultText={resultText} />,
    () => (
      <TermsStep
        headingRef={headingRef}
        terms={terms}
        termInput={termInput}
        onTermInput={setTermInput}
        onAdd={addTerm}
        onRemove={removeTerm}
      />
    ),
    () => <DoneStep {...stepProps} />,
  ];

  const phases = [t("wizard.phaseSetup"), t("wizard.phasePractice"), t("wizard.phaseDone")];
  const currentPhase = phaseOfStep[step];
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
        <div className="wizard-progress-fill" style={{ width: `${(step / LAST_STEP) * 100}%` }} />
      </div>
      <div className="wizard-content" ref={contentRef}>
        <div key={step} className="wizard-step-wrap">
          {bodies[step]()}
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
