export { openSupportDialog, registerSupportDialog, type SupportCategory } from "./registry";
export { submitSupportTicket, type SupportRequest, type TicketResult } from "./supportService";
