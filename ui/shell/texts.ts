// UI texts of this area, by language and namespace; merged into the translation resources.
import type { TextTree } from "./i18n/types";

export const texts: TextTree = {
  en: {
    desktop: {
      root: {
        checkingPermissions: "Checking permissions...",
      },
      app: {
        loadingSession: "Loading session...",
        signedInAs: "Signed in as {{email}}",
        launchAtLogin: "Launch at login",
      },
      auth: {
        signOutButton: "Sign out",
      },
    },
  },
  "zh-TW": {
    desktop: {
      root: {
        checkingPermissions: "正在檢查權限...",
      },
      app: {
        loadingSession: "正在載入工作階段...",
        signedInAs: "已登入：{{email}}",
        launchAtLogin: "登入時啟動",
      },
      auth: {
        signOutButton: "登出",
      },
    },
  },
};
