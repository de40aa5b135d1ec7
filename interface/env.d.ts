/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_CALAMO_BACKEND_URL?: string;
  readonly VITE_CALAMO_PUBLISHABLE_KEY?: string;
  readonly VITE_CALAMO_STATUS_URL?: string;
  readonly VITE_CALAMO_ERROR_REPORTING_DSN?: string;
  readonly VITE_CALAMO_ANALYTICS_KEY?: string;
  readonly VITE_CALAMO_ANALYTICS_HOST?: string;
  readonly VITE_CALAMO_WEB_ANALYTICS_ID?: string;
  readonly VITE_CALAMO_HELP_DESK_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
