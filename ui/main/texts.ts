// UI texts of the main window, one table per view, by language and namespace; merged into the
// translation resources.
import type { TextTree } from "../shell/i18n/types";
import { texts as dictionaryTexts } from "./texts/dictionary";
import { texts as frameTexts } from "./texts/frame";
import { texts as historyTexts } from "./texts/history";
import { texts as overviewTexts } from "./texts/overview";
import { texts as rulesTexts } from "./texts/rules";
import { texts as settingsTexts } from "./texts/settings";
import { texts as teamTexts } from "./texts/team";
import { texts as webTexts } from "./texts/web";
import { texts as wizardTexts } from "./texts/wizard";

export const textTables: TextTree[] = [
  frameTexts,
  overviewTexts,
  settingsTexts,
  historyTexts,
  dictionaryTexts,
  rulesTexts,
  teamTexts,
  wizardTexts,
  webTexts,
];
