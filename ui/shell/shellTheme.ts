// Constants of the web UI's shell shared by its pages.
export const shellTheme = {
  appDisplayName: "VUMO Razuv",
} as const;
