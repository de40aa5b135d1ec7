/** Addresses of the product's web presence, used only by the web deployment. */
export const MARKETING_SITE_URL = "https://calamo.app";
export const MARKETING_SIGNUP_URL = `${MARKETING_SITE_URL}/signup`;
