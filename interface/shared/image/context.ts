// How the image facility reaches the backend: the app's root hands it the client getter.
import { createContext, useContext } from "react";
import type { SupabaseClient } from "@supabase/supabase-js";

export const ImageBackendContext = createContext<(() => SupabaseClient) | null>(null);

/** The backend client getter the app gave the image facility. */
export function useImageBackend(): () => SupabaseClient {
  return useContext(ImageBackendContext) ?? missingBackend;
}

function missingBackend(): never {
  throw new Error("The image facility is used outside the app's providers");
}
