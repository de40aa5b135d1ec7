// Notices that tell the user the outcome of an action. `notify` for the stacked list in the
// corner, `toast`/`useToast` for the dialog-style notice at the top.
export {
  dismiss,
  NOTICE_REMOVE_DELAY_MS,
  toast,
  useToast,
  type Notice,
  type NoticeHandle,
  type NoticeInput,
  type NoticeVariant,
} from "./dialogNotices";
export { notify, STACKED_NOTICE_DURATION_MS, type StackedNoticeOptions } from "./stackedNotices";
export { notifyError } from "./failure";
