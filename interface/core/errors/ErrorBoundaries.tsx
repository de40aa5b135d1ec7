import { AlertTriangle } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";
import { reportError } from "@/core/telemetry";
import { Button } from "@/shared/ui/button";

interface BoundaryState {
  error: Error | null;
}

function ErrorPanel({
  message,
  children,
  fullScreen,
}: {
  message: string;
  children: ReactNode;
  fullScreen: boolean;
}) {
  return (
    <div
      role="alert"
      className={
        fullScreen
          ? "flex min-h-screen items-center justify-center p-6"
          : "flex min-h-[50vh] items-center justify-center p-6"
      }
    >
      <div className="max-w-md text-center">
        <AlertTriangle className="mx-auto mb-4 size-10 text-destructive" aria-hidden="true" />
        <h1 className="mb-2 font-serif text-2xl font-bold">Something went wrong</h1>
        <p className="mb-6 text-muted-foreground">{message}</p>
        <div className="flex flex-wrap justify-center gap-2">{children}</div>
      </div>
    </div>
  );
}

/** Catches any render error of the whole program. */
export class RootErrorBoundary extends Component<{ children: ReactNode }, BoundaryState> {
  state: BoundaryState = { error: null };

  static getDerivedStateFromError(error: Error): BoundaryState {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    reportError(error, { componentStack: info.componentStack, tags: { errorBoundary: "true" } });
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <ErrorPanel
        fullScreen
        message="An unexpected error occurred. Please try refreshing the page. This has been sent to our development team."
      >
        <Button onClick={() => window.location.reload()}>Refresh Page</Button>
        <Button variant="outline" onClick={() => window.history.back()}>
          Go Back
        </Button>
        <Button variant="outline" onClick={() => window.location.assign("/app")}>
          Dashboard
        </Button>
      </ErrorPanel>
    );
  }
}

interface FeatureProps {
  feature: string;
  children: ReactNode;
  onGoToDashboard?: () => void;
  /** A change of this value (the path) clears a shown error. */
  resetKey?: string;
}

/** Keeps a failing screen from taking the rest of the program down. */
export class FeatureErrorBoundary extends Component<FeatureProps, BoundaryState> {
  state: BoundaryState = { error: null };

  static getDerivedStateFromError(error: Error): BoundaryState {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    reportError(error, {
      componentStack: info.componentStack,
      tags: { errorBoundary: "true", featureBoundary: "true", feature: this.props.feature },
    });
  }

  componentDidUpdate(previous: FeatureProps) {
    if (this.state.error && previous.resetKey !== this.props.resetKey)
      this.setState({ error: null });
  }

  handleRetry = () => this.setState({ error: null });

  handleDashboard = () => {
    this.setState({ error: null });
    if (this.props.onGoToDashboard) this.props.onGoToDashboard();
    else window.location.assign("/app");
  };

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <ErrorPanel
        fullScreen={false}
        message="There was an error loading this section. The rest of the app should still work. This has been reported to our team."
      >
        <Button onClick={this.handleRetry}>Try Again</Button>
        <Button variant="outline" onClick={this.handleDashboard}>
          Go to Dashboard
        </Button>
      </ErrorPanel>
    );
  }
}
