// The feedback dialog's content: the transcript quoted, the message box, the dialog's error line
// and "Save feedback".
import { useTranslation } from "react-i18next";
import { Button, Dialog, Field, TextArea } from "../../../design";
import type { HistoryFeedback } from "./useHistoryFeedback";

export function HistoryFeedbackDialog({ feedback }: { feedback: HistoryFeedback }) {
  const { t } = useTranslation(["desktop", "common"]);
  const { entry, message, dialogError, sending } = feedback;
  return (
    <Dialog
      open={entry !== null}
      onClose={feedback.close}
      title={t("desktop:history.feedbackTitle")}
      subtitle={t("desktop:history.feedbackDescription")}
      closeLabel={t("common:dismiss")}
    >
      {entry ? (
        <div className="hist-feedback">
          <p className="hist-feedback-quote">「{entry.text}」</p>
          <Field label={t("desktop:history.feedbackMessageLabel")} htmlFor="historyFeedbackMessage">
            <TextArea
              id="historyFeedbackMessage"
              rows={3}
              value={message}
              onChange={(event) => feedback.setMessage(event.target.value)}
            />
          </Field>
          {dialogError ? (
            <p className="alert show" role="alert">
              {dialogError}
            </p>
          ) : null}
          <Button
            className="btn-block hist-feedback-save"
            disabled={!message.trim() || sending}
            onClick={() => void feedback.save()}
          >
            {t("desktop:history.saveFeedbackButton")}
          </Button>
        </div>
      ) : null}
    </Dialog>
  );
}
