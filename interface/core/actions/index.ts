// The program's commands: defined once, rendered and dispatched by the header, footer, menus and
// the desktop bridge.
export {
  ACTIONS,
  actionsForHostEvent,
  HOST_COMMAND_EVENTS,
  dispatch,
  isAvailable,
  labelOf,
  type Action,
  type ActionContext,
  type ActionName,
  type Surface,
} from "./actions";
export { registerUpdateChecker, requestUpdateCheck } from "./updateCheck";
export { isFocusModeShortcut, registerFocusModeToggle } from "./focusMode";
export { useActions, type UseActionsOptions } from "./useActions";
