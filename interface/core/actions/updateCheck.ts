// The desktop update checker registers its interactive check here, so a command can start one
// without knowing where the checker is mounted.

let checker: (() => void) | null = null;

export function registerUpdateChecker(check: () => void): () => void {
  checker = check;
  return () => {
    if (checker === check) checker = null;
  };
}

/** Starts an interactive update check; does nothing where no checker is mounted (the web). */
export function requestUpdateCheck(): void {
  checker?.();
}
