// calamo-desktop-update-test: the desktop program as an earlier release that updates from a test
// release server. It trusts only the update test's own release key; the server's address and
// certificate authority come from CALAMO_UPDATER_ENDPOINT and CALAMO_UPDATER_CA_FILE.
#include "core/startup.h"
#include "platform/gtk/gtk_platform.h"
#include "update_test_release.h"

int main(int argc, char** argv) {
  calamo::host::gtk::GtkPlatform platform;
  const calamo::host::ReleaseIdentity release{
      .version = "1.88.1",
      .updater_public_key = calamo::host::kUpdateTestPublicKey,
      .updater_endpoint = "https://127.0.0.1/update-test/latest.json",
      .updater_ca_file = {},
      .updater_settings_from_environment = true,
  };
  return calamo::host::RunDesktop(platform, argc, argv, release);
}
