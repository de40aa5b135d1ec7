// Cache keys of the assistant's data.
export const assistantKeys = {
  status: () => ["assistant", "status"] as const,
};
