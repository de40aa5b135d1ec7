// The host contract (host/contract/host_interface.json) is the one list of host events, menu items
// and granted commands; the host's build generates its names from it. These checks fail when a
// name is added on one side only.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, expectTypeOf, it } from "vitest";
import { HOST_COMMANDS, HOST_EVENTS, type HostCommand, type HostEvent } from "./host";

interface Contract {
  events: { name: string }[];
  menu: { id: string; event: string; payload: string | null }[];
  commands: Record<string, string[]>;
  interface_commands: string[];
}

const contract = JSON.parse(
  readFileSync(resolve(__dirname, "../../../host/contract/host_interface.json"), "utf8"),
) as Contract;

const sorted = (names: readonly string[]) => [...names].sort();

describe("host contract", () => {
  it("lists at run time every event and command the module types", () => {
    // Checked by the type checker: the lists hold exactly the typed names.
    expectTypeOf<(typeof HOST_EVENTS)[number]>().toEqualTypeOf<HostEvent>();
    expectTypeOf<(typeof HOST_COMMANDS)[number]>().toEqualTypeOf<HostCommand>();
  });

  it("has the same host events as the interface", () => {
    expect(sorted(HOST_EVENTS)).toEqual(sorted(contract.events.map((event) => event.name)));
  });

  it("has the same interface commands as the interface, each granted by the host", () => {
    expect(sorted(HOST_COMMANDS)).toEqual(sorted(contract.interface_commands));
    const granted = Object.entries(contract.commands).flatMap(([group, names]) =>
      names.map((name) => `${group}.${name}`),
    );
    expect(HOST_COMMANDS.filter((command) => !granted.includes(command))).toEqual([]);
  });

  it("sends from each menu item an event the interface knows", () => {
    const known = new Set<string>(HOST_EVENTS);
    expect(contract.menu.filter((item) => !known.has(item.event)).map((item) => item.id)).toEqual(
      [],
    );
  });
});
