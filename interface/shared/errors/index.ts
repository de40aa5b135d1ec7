// The one way the interface reads a failure (`messageOf`) and the one error the data modules
// throw (`ServiceError`, with `raise` for a backend answer's error).
export { messageOf } from "./messageOf";
export { raise, ServiceError } from "./serviceError";
