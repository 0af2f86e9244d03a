// Texts of the history view and its feedback dialog.
import type { TextTree } from "../../shell/i18n/types";

export const texts: TextTree = {
  en: {
    desktop: {
      history: {
        title: "History",
        retentionLabel: "Keep history",
        retentionHint:
          "Your transcripts and audio stay on this device, not in the cloud — they only leave it if you attach a clip when sending feedback. Delete entries any time.",
        retentionOptionOff: "Off",
        retentionOption24Hours: "24 hours",
        retentionOption7Days: "7 days",
        retentionOption30Days: "30 days",
        searchPlaceholder: "Search history…",
        searchLabel: "Search history",
        loading: "Loading history...",
        empty: "No transcript history yet.",
        noSearchResults: "No matching records.",
        expandTooltip: "Click to expand full text",
        feedbackTitle: "Feedback",
        feedbackDescription:
          "Feedback will be sent with this transcript and audio to the VUMO Razuv team to help debug the issue. It is not used for model training.",
        feedbackMessageLabel: "Feedback message",
        saveFeedbackButton: "Save feedback",
        deleteConfirmTitle: "Delete this record?",
        deleteConfirmMessage:
          "This dictation record only exists on your device and can't be recovered after deletion.",
        deleteConfirmButton: "Delete record",
        loadFailed: "Failed to load history",
        copyFailed: "Failed to copy transcript",
        feedbackSaveFailed: "Failed to save feedback",
        feedbackSendFailed: "Failed to send feedback",
        deleteFailed: "Failed to delete transcript",
      },
    },
  },
  "zh-TW": {
    desktop: {
      history: {
        title: "歷史紀錄",
        retentionLabel: "保留紀錄",
        retentionHint:
          "你的轉錄文字與音訊都留在這台裝置上，不在雲端——只有在送出回饋時附上音訊片段，才會離開裝置。你可以隨時刪除紀錄。",
        retentionOptionOff: "不保留",
        retentionOption24Hours: "24 小時",
        retentionOption7Days: "7 天",
        retentionOption30Days: "30 天",
        searchPlaceholder: "搜尋歷史紀錄…",
        searchLabel: "搜尋歷史紀錄",
        loading: "正在載入歷史紀錄...",
        empty: "還沒有轉錄紀錄。",
        noSearchResults: "沒有符合的紀錄。",
        expandTooltip: "點一下展開全文",
        feedbackTitle: "回饋",
        feedbackDescription: "回饋會連同這筆轉錄文字與音訊傳送給 VUMO Razuv 團隊，協助找出問題，不會用於模型訓練。",
        feedbackMessageLabel: "回饋內容",
        saveFeedbackButton: "儲存回饋",
        deleteConfirmTitle: "刪除這筆紀錄？",
        deleteConfirmMessage: "這筆聽寫紀錄只存在你的裝置上，刪除後無法復原。",
        deleteConfirmButton: "刪除紀錄",
        loadFailed: "無法載入歷史紀錄",
        copyFailed: "無法複製轉錄文字",
        feedbackSaveFailed: "無法儲存回饋",
        feedbackSendFailed: "無法送出回饋",
        deleteFailed: "無法刪除紀錄",
      },
    },
  },
};
