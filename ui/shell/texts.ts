// UI texts of this area, by language and namespace; merged into the translation resources.
import type { TextTree } from "./i18n/types";

export const texts: TextTree = {
  en: {
    desktop: {
      root: {
        checkingPermissions: "Checking permissions...",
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
      auth: {
        signOutButton: "登出",
      },
    },
  },
};
