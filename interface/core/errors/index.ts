export { FeatureErrorBoundary, RootErrorBoundary } from "./ErrorBoundaries";
export { isExpectedFailure, isExpiredTokenError, isNetworkError } from "./recognisers";
