// UI texts of the auxiliary windows, by language and namespace; merged into the translation
// resources (desktop: the overlay and notification groups, and the permission texts the
// restart note shares with the main window).
import type { TextTree } from "../shell/i18n/types";

export const texts: TextTree = {
  en: {
    desktop: {
      overlay: {
        recordingAriaLabel: "Recording overlay",
        lowInputMessage: "Microphone input is quiet",
        processingLabel: "Processing",
        processingSlowLabel: "Taking longer than usual",
        copiedMessage: "Copied to clipboard",
        escapeCancelHint: "Press ESC again to cancel recording",
        escapeCancelAriaLabel: "Escape cancel notification",
        escapeCancelCountdownAriaLabel: "ESC cancel countdown",
      },
      notification: {
        transcriptionAriaLabel: "Transcription notification",
        permissionRestartAriaLabel: "Permission restart notification",
        microphoneReadyTitle: "Microphone access is ready",
        permissionChangeTitle: "Permission change detected",
        accessibilityOnTitle: "Accessibility is on",
        laterButton: "Later",
      },
      permissions: {
        restartAppButton: "Restart App",
        restartForMicrophoneMessage: "Restart the app to finish enabling microphone access.",
        restartForPermissionMessage: "Restart the app to finish applying this permission change.",
        restartProgramsMessage: "Programs opened before must be restarted.",
      },
    },
  },
  "zh-TW": {
    desktop: {
      overlay: {
        recordingAriaLabel: "錄音浮層",
        lowInputMessage: "麥克風收音偏小",
        processingLabel: "處理中",
        processingSlowLabel: "比平常久一些，仍在處理",
        copiedMessage: "已複製到剪貼簿",
        escapeCancelHint: "再按一次 ESC 取消錄音",
        escapeCancelAriaLabel: "ESC 取消提示",
        escapeCancelCountdownAriaLabel: "ESC 取消倒數",
      },
      notification: {
        transcriptionAriaLabel: "轉錄通知",
        permissionRestartAriaLabel: "權限重新啟動通知",
        microphoneReadyTitle: "麥克風權限已就緒",
        permissionChangeTitle: "偵測到權限變更",
        accessibilityOnTitle: "無障礙已開啟",
        laterButton: "稍後",
      },
      permissions: {
        restartAppButton: "重新啟動應用程式",
        restartForMicrophoneMessage: "重新啟動應用程式以完成啟用麥克風權限。",
        restartForPermissionMessage: "重新啟動應用程式以完成套用此權限變更。",
        restartProgramsMessage: "之前已開啟的程式需重新啟動。",
      },
    },
  },
};
