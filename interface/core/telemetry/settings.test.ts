import { describe, expect, it } from "vitest";
import { NO_SERVICES, parseServiceSettings } from "./settings";

describe("service settings", () => {
  it("is all off with nothing configured", () => {
    expect(parseServiceSettings({}, {})).toEqual(NO_SERVICES);
  });

  it("reads the served file before the build's environment, and refuses unsafe values", () => {
    const settings = parseServiceSettings(
      {
        errorReportingDsn: "http://public@127.0.0.1:9000/1",
        analyticsKey: "phc_<script>",
        analyticsHost: "javascript:alert(1)",
      },
      {
        VITE_CALAMO_ERROR_REPORTING_DSN: "https://other@errors.example.org/2",
        VITE_CALAMO_ANALYTICS_KEY: "phc_build",
        VITE_CALAMO_WEB_ANALYTICS_ID: "G-ABC123",
      },
    );
    expect(settings).toEqual({
      errorReportingDsn: "http://public@127.0.0.1:9000/1",
      analyticsKey: "phc_build",
      analyticsHost: null,
      webAnalyticsId: "G-ABC123",
    });
  });

  it("needs the project key inside the error-reporting address", () => {
    expect(
      parseServiceSettings({ errorReportingDsn: "https://errors.example.org/1" }, {}),
    ).toMatchObject({ errorReportingDsn: null });
  });
});
