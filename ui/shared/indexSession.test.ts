import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../tests/fakeBridge";
import { readSessionEntries, read_all_session_paths } from "./indexSession";

describe("read_all_session_paths", () => {
  const answer = (total: number) => (args: Record<string, unknown>) => {
    const { offset, limit } = args.input as { offset: number; limit: number };
    return {
      totalCount: total,
      items: Array.from({ length: Math.max(0, Math.min(limit, total - offset)) }, (_, i) => ({ path: `/p${offset + i}` })),
    };
  };

  it.each([
    [0, [0]],
    [200, [0]],
    [401, [0, 200, 400]],
  ])("with a total of %i reads offsets %j one after another", async (total, offsets) => {
    const fake = installFakeBridge({ list_index_page: answer(total) });
    const paths = await read_all_session_paths("s", "files", 200, total);
    expect(fake.callsOf("list_index_page").map((c) => c.args.input)).toEqual(
      offsets.map((offset) => ({ sessionId: "s", offset, limit: 200 })),
    );
    expect(paths).toEqual(Array.from({ length: total }, (_, i) => `/p${i}`));
  });

  it("reads folders from the folders index, and a reply without items adds nothing", async () => {
    const fake = installFakeBridge({ list_dir_index_page: { totalCount: 3 } });
    expect(await read_all_session_paths("s", "folders", 200, 3)).toEqual([]);
    expect(fake.callsOf("list_dir_index_page")).toHaveLength(1);
    expect(fake.callsOf("list_index_page")).toHaveLength(0);
  });

  it("a failing page rejects the whole read at once", async () => {
    let n = 0;
    const fake = installFakeBridge({
      list_index_page: () => (n++ === 1 ? Promise.reject(new Error("database is locked")) : { totalCount: 600, items: [{ path: "/a" }] }),
    });
    await expect(read_all_session_paths("s", "files", 200, 600)).rejects.toBe("database is locked");
    expect(fake.callsOf("list_index_page")).toHaveLength(2);
  });

  it("refuses a page size that is not positive", async () => {
    installFakeBridge({ list_index_page: { totalCount: 0, items: [] } });
    await expect(read_all_session_paths("s", "files", 0, 10)).rejects.toThrow();
  });
});

describe("readSessionEntries without a count", () => {
  it("reads pages until one comes back short, or the session's own count is reached", async () => {
    const fake = installFakeBridge({
      list_index_page: ({ input }: Record<string, any>) => ({
        totalCount: 5,
        items: Array.from({ length: Math.max(0, Math.min(input.limit, 5 - input.offset)) }, (_, i) => ({ path: `/p${input.offset + i}` })),
      }),
    });
    expect((await readSessionEntries("s", "files", 2)).map((e) => e.path)).toEqual(["/p0", "/p1", "/p2", "/p3", "/p4"]);
    expect(fake.callsOf("list_index_page").map((c) => (c.args.input as { offset: number }).offset)).toEqual([0, 2, 4]);
    fake.calls.length = 0;
    expect(await readSessionEntries("s", "files", 5)).toHaveLength(5);
    expect(fake.callsOf("list_index_page")).toHaveLength(1);
  });
});
