// One recording controller per main window, alive as long as the window's page.
import { useEffect, useMemo, useState } from "react";
import { RecordingController, type RecordingControllerApi } from "./recordingController";

export function useRecordingController(): RecordingControllerApi {
  const controller = useMemo(() => new RecordingController(), []);
  const [, setVersion] = useState(0);
  useEffect(() => {
    const stop = controller.onChange(() => setVersion((v) => v + 1));
    controller.attach();
    return () => {
      stop();
      controller.dispose();
    };
  }, [controller]);
  return controller;
}
