// The screens' door to what kind of backend this is (read once at boot, see core/backend).
export { currentServiceKind, useServiceKind, type ServiceKind } from "@/core/backend";
