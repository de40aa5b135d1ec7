export type PasswordStrength = "Weak" | "Medium" | "Strong";

/** The strength bar under a new password. */
export function passwordStrength(password: string): PasswordStrength {
  if (password.length < 8) return "Weak";
  const upper = /[A-Z]/.test(password);
  const lower = /[a-z]/.test(password);
  const digit = /[0-9]/.test(password);
  const other = /[^A-Za-z0-9]/.test(password);
  if (upper && lower && digit && other) return "Strong";
  if ((upper || lower) && digit) return "Medium";
  return "Weak";
}
