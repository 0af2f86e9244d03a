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
        micDisconnectedTitle: "Microphone disconnected",
        micDisconnectedMessage: "The mic was disconnected — transcribing what it recorded.",
        recordingFailedTitle: "Recording failed",
        historyNotKeptTitle: "Not saved in History",
      },
    },
  },
  "zh-TW": {
    desktop: {
      recording: {
        noSpeechTitle: "未偵測到語音",
        noSpeechMessage: "沒有偵測到語音。準備好時再試一次。",
        noSignalTitle: "麥克風沒有訊號",
        noSignalMessage: "麥克風沒有收到任何聲音，請檢查系統的輸入裝置。",
        noSignalClamshellMessage: "筆電蓋子沒掀開夠大，內建麥克風被停用了，請掀開蓋子。",
        micFallbackTitle: "選擇的麥克風目前無法使用",
        micFallbackMessage: "{{requestedDevice}} 目前無法使用，這次錄音已改用 {{actualDevice}}。",
        micDisconnectedTitle: "麥克風已中斷連線",
        micDisconnectedMessage: "麥克風已中斷連線，正在轉錄已錄到的內容。",
        recordingFailedTitle: "錄音失敗",
        historyNotKeptTitle: "未存入歷史紀錄",
      },
    },
  },
};
