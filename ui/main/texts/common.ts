// The `common` namespace: short words shared by every view, and the language names.
import type { TextTree } from "../../shell/i18n/types";

export const texts: TextTree = {
  en: {
    common: {
      cancel: "Cancel",
      add: "Add",
      delete: "Delete",
      dismiss: "Dismiss",
      copy: "Copy",
      settings: "Settings",
      history: "History",
      loading: "Loading...",
      showMore: "Show more",
      language: {
        auto: "Auto (Mandarin / English)",
        zhTaigi: "Mandarin + Taiwanese",
        default: "Default",
      },
      uiLanguage: {
        auto: "Auto (system)",
        en: "English",
        zhTW: "繁體中文",
      },
    },
  },
  "zh-TW": {
    common: {
      cancel: "取消",
      add: "新增",
      delete: "刪除",
      dismiss: "關閉",
      copy: "複製",
      settings: "設定",
      history: "歷史紀錄",
      loading: "載入中...",
      showMore: "顯示更多",
      language: {
        auto: "自動(國語/英文)",
        zhTaigi: "國語 + 台語",
        default: "預設",
      },
      uiLanguage: {
        auto: "自動（跟隨系統）",
        en: "English",
        zhTW: "繁體中文",
      },
    },
  },
};
