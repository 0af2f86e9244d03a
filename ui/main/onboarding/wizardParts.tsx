// Pieces the wizard's steps share: the step's section with its heading, the wave bars, key caps,
// the permission row and the inline icons.
import type { ReactNode, RefObject } from "react";
import { Button } from "../../design";

// What every step receives from the wizard: the heading to focus when the step shows, and the
// label of the dictation key.
export interface StepProps {
  headingRef: RefObject<HTMLHeadingElement | null>;
  keyLabel: string;
}

export function WizardStepSection(props: {
  name: string;
  eyebrow: string;
  title: string;
  lead: string;
  headingRef: StepProps["headingRef"];
  mark?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className="wizard-step" data-step={props.name}>
      {props.mark}
      <p className="wizard-eyebrow">{props.eyebrow}</p>
      <h1 ref={props.headingRef} tabIndex={-1} className="wizard-title">
        {props.title}
      </h1>
      <p className="wizard-lead">{props.lead}</p>
      {props.children}
    </section>
  );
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

export function KeyCap({ children, large = false }: { children: ReactNode; large?: boolean }) {
  return <kbd className={large ? "wizard-key wizard-key-large" : "wizard-key"}>{children}</kbd>;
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
  // Why the last "Open Settings" click brought nothing up, when it did not.
  notice?: string | null;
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
            {props.notice ? (
              <span className="wizard-notice" role="status" data-permission-notice="">
                {props.notice}
              </span>
            ) : null}
          </div>
        )}
      </div>
    </div>
  );
}

// Icons are drawn inline: the desktop's fonts may lack the symbol characters.
export function MicIcon() {
  return (
    <svg className="wizard-icon" viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <rect x="5.5" y="1.5" width="5" height="8.5" rx="2.5" fill="none" stroke="currentColor" strokeWidth="1.4" />
      <path d="M3 7.5a5 5 0 0 0 10 0M8 12.5v2.5" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
    </svg>
  );
}

export function ShieldIcon() {
  return (
    <svg className="wizard-icon" viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <path d="M8 1.5l5.5 2v4c0 3.4-2.3 6-5.5 7-3.2-1-5.5-3.6-5.5-7v-4z" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinejoin="round" />
    </svg>
  );
}
