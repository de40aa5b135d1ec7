export {
  createLogger,
  logger,
  normaliseError,
  type LogContext,
  type Logger,
  type LogLevel,
} from "./logger";
export { sanitizeForLog } from "./sanitize";
