import { mountEditorTestPage } from "@/manuscript/editor/testing/editorTestPage";

mountEditorTestPage(document.getElementById("root")!);
