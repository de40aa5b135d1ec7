/** Shown when the program cannot find its backend; nothing else can work without it. */
export function BootFailure({ message }: { message: string }) {
  return (
    <div role="alert" className="flex min-h-screen items-center justify-center p-6">
      <div className="max-w-md text-center">
        <h1 className="mb-2 font-serif text-2xl font-bold">Calamo could not start</h1>
        <p className="mb-6 text-muted-foreground">{message}</p>
        <button
          type="button"
          className="rounded-md bg-primary px-4 py-2 text-sm font-medium text-primary-foreground"
          onClick={() => window.location.reload()}
        >
          Refresh Page
        </button>
      </div>
    </div>
  );
}
