// The dictation flow's effects as the main window provides them: the shell's, and this window's
// history for the finished texts.
import { shellDictationServices, type DictationServices } from "../dictation";
import { addHistoryEntry } from "./history";

export const dictationServices: DictationServices = { ...shellDictationServices, saveHistoryEntry: addHistoryEntry };
