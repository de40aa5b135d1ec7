// The program's logger. Release builds print nothing and act only on errors, which go to error
// reporting; development builds print every level with its prefix.

import { reportError, reportMessage } from "@/core/telemetry/errorReporting";
import { sanitizeForLog } from "./sanitize";

export type LogLevel = "debug" | "info" | "warn" | "error";
export type LogContext = Record<string, unknown>;

interface LoggerOptions {
  /** Print to the console (development builds). */
  verbose: boolean;
}

/** Turns whatever was thrown or returned as an error into an Error for reporting. */
export function normaliseError(value: unknown, logMessage: string): Error {
  if (value instanceof Error) return value;
  if (value !== null && typeof value === "object" && "message" in value) {
    const { message, code } = value as { message: unknown; code?: unknown };
    const error = new Error(String(message));
    error.name =
      code !== undefined && code !== null && code !== ""
        ? `SupabaseError[${String(code)}]`
        : "NonNativeError";
    return error;
  }
  if (typeof value === "string") return new Error(value);
  const error = new Error(logMessage);
  error.name = "NonNativeError";
  return error;
}

export function createLogger({ verbose }: LoggerOptions) {
  const print = (method: "debug" | "info" | "warn" | "error", prefix: string, args: unknown[]) => {
    if (!verbose) return;
    try {
      console[method](prefix, ...args);
    } catch {
      // a console that throws must not reach the caller
    }
  };

  const logger = {
    debug(message: string, context?: LogContext) {
      print("debug", "[DEBUG] ", [message, ...(context ? [context] : [])]);
    },
    info(message: string, context?: LogContext) {
      print("info", "[INFO] ", [message, ...(context ? [context] : [])]);
    },
    warn(message: string, context?: LogContext) {
      print("warn", "[WARN] ", [message, ...(context ? [context] : [])]);
    },
    error(message: string, error?: unknown, context?: LogContext) {
      print("error", "[ERROR] ", [
        message,
        ...(error !== undefined ? [error] : []),
        ...(context ? [context] : []),
      ]);
      try {
        if (error !== undefined && error !== null) {
          const extra: Record<string, unknown> = {
            logMessage: message,
            context: sanitizeForLog(context),
          };
          if (!(error instanceof Error)) extra.originalError = sanitizeForLog(error);
          reportError(normaliseError(error, message), { extra });
        } else {
          reportMessage(message, "error", { extra: { context: sanitizeForLog(context) } });
        }
      } catch {
        // reporting never interrupts the caller
      }
    },
    /** Logs with the context made safe first: no DOM trees, cycles or secrets. */
    safeLog(level: LogLevel, message: string, context?: LogContext) {
      const clean = context === undefined ? undefined : (sanitizeForLog(context) as LogContext);
      if (level === "error") logger.error(message, undefined, clean);
      else logger[level](message, clean);
    },
  };
  return logger;
}

export type Logger = ReturnType<typeof createLogger>;

export const logger: Logger = createLogger({ verbose: import.meta.env.DEV });
