export { FeatureErrorBoundary, RootErrorBoundary } from "./ErrorBoundaries";
export {
  isExpectedFailure,
  isExpiredTokenError,
  isNetworkError,
} from "@/shared/errors/recognisers";
