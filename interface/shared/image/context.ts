// How the image facility reaches the backend: the app's root hands it the client getter.
import { createContext, useContext } from "react";
import type { BackendClient } from "@/shared/data/backendClient";

export const ImageBackendContext = createContext<(() => BackendClient) | null>(null);

/** The backend client getter the app gave the image facility. */
export function useImageBackend(): () => BackendClient {
  return useContext(ImageBackendContext) ?? missingBackend;
}

function missingBackend(): never {
  throw new Error("The image facility is used outside the app's providers");
}
