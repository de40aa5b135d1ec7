import { QueryClient } from "@tanstack/react-query";

export function makeQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 30_000,
        gcTime: 300_000,
        refetchOnWindowFocus: false,
        retry: 1,
      },
      mutations: { retry: 1 },
    },
  });
}

/** The one cache every screen shares. */
export const queryClient = makeQueryClient();
