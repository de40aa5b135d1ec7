import { useMutation, useQueryClient } from "@tanstack/react-query";
import { toast } from "@/core/notices";
import { profileKeys } from "@/core/session/data/profile";
import { useSignedInUser } from "@/core/session";
import { messageOf } from "@/shared/errors";
import { saveMetadataKey, type MetadataKey } from "./data";

/** Saves one metadata key, tells the outcome, and reads the profile again. */
export function useSaveMetadata(
  key: MetadataKey,
  notice: { title: string; description: string; failure: string },
) {
  const queryClient = useQueryClient();
  const user = useSignedInUser();
  return useMutation({
    mutationFn: (value: unknown) => saveMetadataKey(key, value),
    retry: 0,
    onSuccess: async () => {
      toast({ title: notice.title, description: notice.description });
      if (user) await queryClient.invalidateQueries({ queryKey: profileKeys.profile(user.id) });
    },
    onError: (error) =>
      toast({
        title: "Error",
        description: messageOf(error, notice.failure),
        variant: "destructive",
      }),
  });
}
