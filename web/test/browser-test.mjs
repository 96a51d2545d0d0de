// The playground in a real browser: Debian's Chromium, driven headless by
// playwright-core, loads the built page from a static server on 127.0.0.1,
// opens files through the page's own controls and compares everything the
// page shows and downloads with what the native tagtext tool writes for the
// same file and settings.
//
// Usage: node browser-test.mjs --site DIR --tool TAGTEXT --out DIR [--measure FILE]
// The browser is CHROMIUM (a path) or the first chromium on PATH.
import {chromium} from "playwright-core";
import {execFileSync, spawnSync} from "node:child_process";
import {createServer} from "node:http";
import fs from "node:fs";
import path from "node:path";

const args = Object.fromEntries(
    process.argv.slice(2).reduce((pairs, a, i, all) => {
      if (a.startsWith("--")) pairs.push([a.slice(2), all[i + 1]]);
      return pairs;
    }, []));
const site = path.resolve(args.site);
const tool = path.resolve(args.tool);
const out = path.resolve(args.out);
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
fs.mkdirSync(out, {recursive: true});

let passed = 0;
let failed = 0;
function check(ok, what, detail) {
  if (ok) {
    ++passed;
    console.log(`ok   ${what}`);
  } else {
    ++failed;
    console.log(`FAIL ${what}${detail ? "\n     " + detail : ""}`);
  }
}

// Where two byte strings first differ, for the message.
function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) {
    if (a[i] !== b[i]) return `first difference at byte ${i} (${a[i]} against ${b[i]})`;
  }
  return a.length === b.length ? "" : `lengths ${a.length} and ${b.length}`;
}
function same(actual, expected, what) {
  const a = Buffer.from(actual || []);
  const ok = Buffer.compare(a, expected) === 0;
  check(ok, what, ok ? "" : firstDifference(a, expected));
}

// The native tool, as a user runs it; its standard output as bytes.
function native(argv) {
  const r = spawnSync(tool, argv, {maxBuffer: 1 << 30});
  if (r.error) throw r.error;
  return {code: r.status, stdout: r.stdout, stderr: r.stderr.toString()};
}

// The settings as a user gives them to the native tool. Single brackets
// take a host profile, as the tool's documentation says.
function hostFlags(s, command = "import") {
  const a = [];
  if (s.plain) a.push("--plain");
  if (s.doubledBrackets === false) {
    const profile = path.join(out, "single-brackets.json");
    fs.writeFileSync(profile, '{"doubledBrackets": false}\n');
    a.push("--host", profile);
  }
  if (s.defaultTag) a.push("--default-tag", s.defaultTag);
  if (command !== "export") {
    if (s.inputEncoding) a.push("--input-encoding", s.inputEncoding);
    if (s.lineEnds) a.push("--line-ends", s.lineEnds);
  }
  return a;
}

// --- the static server ------------------------------------------------------
const types = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8", ".wasm": "application/wasm", ".txt": "text/plain",
  ".png": "image/png", ".json": "application/json",
};
const server = createServer((req, res) => {
  const url = new URL(req.url, "http://127.0.0.1");
  const file = path.join(site, decodeURIComponent(url.pathname === "/" ? "/index.html" : url.pathname));
  if (!file.startsWith(site + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    res.writeHead(404).end("not found");
    return;
  }
  res.writeHead(200, {"Content-Type": types[path.extname(file)] || "application/octet-stream"});
  fs.createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// --- the browser ------------------------------------------------------------
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error("no chromium on PATH; set CHROMIUM to the browser's path");
}
const browser = await chromium.launch({
  executablePath: findChromium(),
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
const context = await browser.newContext({acceptDownloads: true, viewport: {width: 1440, height: 900}});
const page = await context.newPage();
const outside = [];
const problems = [];
page.on("request", (r) => {
  const u = r.url();
  if (!u.startsWith(origin) && !u.startsWith("blob:") && !u.startsWith("data:") &&
      !u.startsWith("about:")) outside.push(u);
});
page.on("console", (m) => { if (m.type() === "error") problems.push(m.text()); });
page.on("pageerror", (e) => problems.push(String(e)));

async function idle() {
  await page.waitForFunction(() => {
    const s = window.tagtextPlayground;
    return s && !s.busy && s.outputs && s.outputs.json;
  }, null, {timeout: 60000});
}
async function pageBytes(which) {
  const b64 = await page.evaluate((w) => {
    const b = window.tagtextPlayground.outputs[w];
    let s = "";
    for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode(...b.subarray(i, i + 0x8000));
    return btoa(s);
  }, which);
  return Buffer.from(b64, "base64");
}
// Chromium takes at most ten download requests a second from one frame and
// drops the rest without a word; the context's download behaviour, already
// set to allow, does not lift that. A person never clicks that fast; this
// test does (eleven downloads in under a second), so it clicks for the next
// download only this long after the last one began: seven a second at most.
const kDownloadSpacingMs = 150;
let lastDownloadBegan = -Infinity;
async function downloaded(button) {
  const wait = lastDownloadBegan + kDownloadSpacingMs - performance.now();
  if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait + 1));
  const [d] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
  lastDownloadBegan = performance.now();
  const file = path.join(out, d.suggestedFilename());
  await d.saveAs(file);
  return {name: d.suggestedFilename(), bytes: fs.readFileSync(file)};
}
async function applySettings(s) {
  await page.setChecked("#plain", !!s.plain);
  await page.setChecked("#doubled-brackets", s.doubledBrackets !== false);
  await page.fill("#default-tag", s.defaultTag || "");
  await page.dispatchEvent("#default-tag", "change");
  await page.selectOption("#input-encoding", s.inputEncoding || "");
  await page.selectOption("#line-ends", s.lineEnds || "");
}
async function openFile(file) {
  await page.evaluate(() => { window.tagtextPlayground.outputs = {}; });
  await page.setInputFiles("#file-input", file);
  await idle();
}

try {
  await page.goto(origin + "/");
  await page.waitForFunction(() => document.getElementById("version").textContent !== "");
  check(await page.isVisible("#preview-empty"), "the empty page says how to begin");
  // The keyboard reaches the controls in order, from the top.
  await page.keyboard.press("Tab");
  check(await page.evaluate(() => document.activeElement.id) === "open-file",
        "the first Tab reaches the Open file button");
  await page.keyboard.press("Tab");
  check(await page.evaluate(() => document.activeElement.id) === "example",
        "the next reaches the list of examples");

  try {
    if (args.measure) {
      await measure(args.measure);
    } else {
      await compareWithNative();
    }
  } catch (e) {
    // What the page said when it stopped, to tell why.
    check(false, "the run went through", `${e.message.split("\n")[0]}\n     status: ` +
          `${await page.textContent("#status-text")}\n     alert: ${await page.textContent("#alert-text")}` +
          `\n     console: ${problems.join("\n     ")}`);
    await page.screenshot({path: path.join(out, "failure.png")});
  }
  check(outside.length === 0, "the page asked for nothing outside its own origin", outside.join(", "));
  check(problems.length === 0, "no error in the browser console", problems.join("\n     "));
} finally {
  await browser.close();
  server.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);

// --- the cases --------------------------------------------------------------
async function compareWithNative() {
  const catalogue = path.join(root, "examples/catalogue.txt");
  const modern = path.join(root, "web/test/modern.txt");
  const cases = [
    {file: catalogue, settings: {}},
    {file: catalogue, settings: {doubledBrackets: false, defaultTag: "Heading"}},
    {file: catalogue, settings: {plain: true}},
    {file: path.join(root, "web/test/findings.txt"), settings: {}, findings: true},
    {file: modern, settings: {}, findings: true},
    {file: modern, settings: {inputEncoding: "utf-8", lineEnds: "lf"}, findings: true},
  ];
  for (const c of cases) {
    const label = `${path.basename(c.file)} ${JSON.stringify(c.settings)}`;
    await applySettings(c.settings);
    await openFile(c.file);
    const flags = hostFlags(c.settings);
    const listing = native(["import", c.file, ...flags]).stdout;
    const json = native(["import", c.file, "--to", "json", ...flags]).stdout;
    const html = native(["import", c.file, "--to", "html", ...flags]).stdout;
    same(await pageBytes("listing"), listing, `${label}: the listing is the native tool's`);
    same(await pageBytes("json"), json, `${label}: the JSON is the native tool's`);
    same(await pageBytes("html"), html, `${label}: the HTML is the native tool's`);
    const shownListing = await page.textContent("#listing");
    check(shownListing === new TextDecoder("windows-1252").decode(listing),
          `${label}: the listing pane shows the listing`);
    const shownJson = await page.inputValue("#json");
    check(shownJson === json.toString("utf8"), `${label}: the JSON pane shows the document`);

    same((await downloaded("#download-json")).bytes, json, `${label}: the JSON download`);
    same((await downloaded("#download-html")).bytes, html, `${label}: the HTML download`);
    same((await downloaded("#download-listing")).bytes, listing, `${label}: the listing download`);
    // Every format the download list offers, from the tool's format table,
    // is the native tool's import --to that format, named with its extension.
    const offered = await page.$$eval("#download-format option", (os) => os.map((o) => o.value));
    check(JSON.stringify(offered) === JSON.stringify(["listing", "json", "jsonl", "html", "pandoc"]),
          `${label}: the download list offers the tool's own formats`, offered.join(", "));
    const extensions = {listing: "listing", json: "json", jsonl: "jsonl", html: "html", pandoc: "pandoc.json"};
    for (const to of offered) {
      await page.selectOption("#download-format", to);
      const d = await downloaded("#download-as");
      same(d.bytes, native(["import", c.file, "--to", to, ...flags]).stdout,
           `${label}: the ${to} download is the native import --to ${to}`);
      check(d.name === `${path.basename(c.file).replace(/\.[^.]*$/, "")}.${extensions[to]}`,
            `${label}: the ${to} download is named with the table's extension`, d.name);
    }

    const docFile = path.join(out, "native.json");
    fs.writeFileSync(docFile, json);
    const exported = native(["export", docFile, ...hostFlags(c.settings, "export")]).stdout;
    const exportDownload = await downloaded("#download-export");
    same(exportDownload.bytes, exported, `${label}: the export download is the native export`);
    check(exportDownload.name.endsWith(".exported.txt"), `${label}: the export is named for the file`,
          exportDownload.name);

    if (c.findings) await checkFindings(c, label);
  }

  // An edited document exports as the native tool exports the same text.
  await applySettings({});
  await openFile(catalogue);
  const edited = (await page.inputValue("#json")).replace("Spring catalogue", "Autumn catalogue");
  check(edited.includes("Autumn catalogue"), "the edit took");
  await page.fill("#json", edited);
  const editedFile = path.join(out, "edited.json");
  fs.writeFileSync(editedFile, edited);
  const nativeEdited = native(["export", editedFile]).stdout;
  same((await downloaded("#download-export")).bytes, nativeEdited,
       "the edited document exports as the native tool exports it");
  check(nativeEdited.includes("Autumn catalogue"), "the native export of the edit holds the edit");

  // The edit reaches every pane: the preview, the listing and the findings
  // show the edited document, as the native tool shows its export.
  await page.waitForFunction(() => {
    const s = window.tagtextPlayground;
    return s.refreshed > 0 && !s.refreshing && !s.busy;
  }, null, {timeout: 60000});
  const nativeEditedFile = path.join(out, "edited.exported.txt");
  fs.writeFileSync(nativeEditedFile, nativeEdited);
  same(await pageBytes("listing"), native(["import", nativeEditedFile]).stdout,
       "after the edit the listing is the native listing of the edited document");
  check((await pageBytes("html")).toString("utf8").includes("Autumn catalogue"),
        "after the edit the preview shows the edited text");
  check(await page.inputValue("#json") === edited, "the editor keeps the edited text");

  // A broken document: the tool's message, with its place, in the alert.
  await page.fill("#json", "{\"paragraphs\": [\n  {\"tag\": }\n]}");
  await page.click("#download-export");
  await page.waitForSelector("#alert:not([hidden])");
  const alert = await page.textContent("#alert-text");
  const nativeBroken = path.join(out, "broken.json");
  fs.writeFileSync(nativeBroken, "{\"paragraphs\": [\n  {\"tag\": }\n]}");
  const nativeMessage = native(["export", nativeBroken]).stderr.trim().replace(nativeBroken, "");
  check(alert.length > 0 && alert.includes(nativeMessage.split(": ").slice(2).join(": ")),
        "a broken document shows the tool's message", `page: ${alert}\n     native: ${nativeMessage}`);

  // A bundled example, picked from the list.
  await page.evaluate(() => { window.tagtextPlayground.outputs = {}; });
  await page.selectOption("#example", "examples/letter.txt");
  await idle();
  const letter = path.join(root, "examples/letter.txt");
  same(await pageBytes("listing"), native(["import", letter]).stdout,
       "the example letter.txt, picked from the list, gives the native listing");

  // A file dropped on the page.
  await page.evaluate(() => { window.tagtextPlayground.outputs = {}; });
  const bytes = fs.readFileSync(catalogue).toString("base64");
  await page.evaluate((b64) => {
    const raw = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([raw], "dropped.txt"));
    for (const type of ["dragenter", "dragover", "drop"])
      document.querySelector("main").dispatchEvent(
          new DragEvent(type, {dataTransfer: data, bubbles: true, cancelable: true}));
  }, bytes);
  await idle();
  same(await pageBytes("json"), native(["import", catalogue, "--to", "json"]).stdout,
       "a file dropped on the page gives the native JSON");
  check(await page.isHidden("#drop-veil"), "the drop veil is gone after the drop");

  // A JSON document dropped on the page: every pane shows it, not the file before.
  const letterJson = native(["import", path.join(root, "examples/letter.txt"), "--to", "json"]).stdout;
  // No refresh of an earlier edit may be pending: the drop's own must show it.
  await page.waitForFunction(() => {
    const s = window.tagtextPlayground;
    return !s.refreshing && !s.busy;
  }, null, {timeout: 60000});
  const refreshedBefore = await page.evaluate(() => window.tagtextPlayground.refreshed);
  await page.evaluate((b64) => {
    const raw = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([raw], "letter.json", {type: "application/json"}));
    for (const type of ["dragenter", "dragover", "drop"])
      document.querySelector("main").dispatchEvent(
          new DragEvent(type, {dataTransfer: data, bubbles: true, cancelable: true}));
  }, letterJson.toString("base64"));
  await page.waitForFunction((n) => {
    const s = window.tagtextPlayground;
    return s.refreshed > n && !s.refreshing && !s.busy;
  }, refreshedBefore, {timeout: 60000});
  const letterExported = path.join(out, "letter.exported.txt");
  const letterJsonFile = path.join(out, "letter.json");
  fs.writeFileSync(letterJsonFile, letterJson);
  fs.writeFileSync(letterExported, native(["export", letterJsonFile]).stdout);
  same(await pageBytes("listing"), native(["import", letterExported]).stdout,
       "a dropped JSON document gives the listing of its export");
  same(await pageBytes("json"), native(["import", letterExported, "--to", "json"]).stdout,
       "a dropped JSON document is imported again from its export");
  check(await page.inputValue("#json") === letterJson.toString("utf8"),
        "the editor holds the dropped document");

  if (args.large) await checkLargeFile(args.large);

  // The screenshot: a file with findings, the first one chosen.
  await applySettings({});
  await openFile(modern);
  await page.click("#findings button.finding >> nth=0");
  await page.waitForSelector("#source .line.current mark");
  await page.frameLocator("#preview").locator("main").waitFor();
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.screenshot({path: path.join(out, "playground.png")});
  console.log(`screenshot: ${path.join(out, "playground.png")}`);
}

// A large file: the page shows progress and never stalls while the worker
// reads and imports it, and it still holds the native tool's bytes.
async function checkLargeFile(file) {
  const size = fs.statSync(file).size;
  await page.evaluate(() => {
    const watch = {longest: 0, progress: new Set(), running: true};
    window.frameWatch = watch;
    let last = performance.now();
    const tick = (now) => {
      if (now - last > watch.longest) {
        watch.longest = now - last;
        watch.during = document.getElementById("status-text").textContent;
      }
      last = now;
      const bar = document.getElementById("progress");
      if (bar.style.visibility !== "hidden" && bar.value > 0 && bar.value < 1)
        watch.progress.add(document.getElementById("status-text").textContent.split(":")[0]);
      if (watch.running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const label = `${path.basename(file)} (${(size / 1e6).toFixed(0)} MB)`;
  await openFile(file);
  const watch = await page.evaluate(() => {
    window.frameWatch.running = false;
    const w = window.frameWatch;
    return {longest: w.longest, during: w.during, progress: [...w.progress]};
  });
  check(watch.progress.length >= 2, `${label}: progress shown while reading and importing (${watch.progress.join(", ")})`,
        watch.progress.join(", "));
  // How long the page went without a frame is a figure, not a check: on a
  // loaded machine any bound on it would fail for reasons of the machine.
  console.log(`info ${label}: longest frame ${watch.longest.toFixed(0)} ms (during "${watch.during}")`);
  same(await pageBytes("json"), native(["import", file, "--to", "json"]).stdout,
       `${label}: the JSON is the native tool's`);
  check((await page.inputValue("#json")).includes("the view ends here"),
        `${label}: the JSON pane says it shows only the start`);
}

// The findings are the native check's, each listed with its place, and a
// click shows that place in the file.
async function checkFindings(c, label) {
  const lines = native(["check", "--format", "json", c.file, ...hostFlags(c.settings)])
                    .stdout.toString().split("\n").filter((l) => l !== "");
  const expected = lines.map((l) => JSON.parse(l)).filter((j) => j.type === "finding");
  const held = await page.evaluate(() => window.tagtextPlayground.findings);
  const strip = (list) => list.map(({file, ...rest}) => JSON.stringify(rest));
  check(expected.length > 0, `${label}: the native check finds something (${expected.length})`);
  check(JSON.stringify(strip(held)) === JSON.stringify(strip(expected)),
        `${label}: the page holds the native check's findings`,
        `page: ${strip(held).join("\n       ")}\n     native: ${strip(expected).join("\n       ")}`);
  const shown = await page.$$eval("#findings button.finding", (bs) => bs.map((b) => b.textContent));
  check(shown.length === expected.length &&
            expected.every((f, i) => shown[i].startsWith(`${f.line}:${f.column}`) &&
                                     shown[i].includes(f.message)),
        `${label}: each finding is listed with its line, column and message`, shown.join(" | "));
  // A click on the last shows its line, its column marked.
  const last = expected[expected.length - 1];
  await page.click(`#findings button.finding >> nth=${expected.length - 1}`);
  await page.waitForSelector("#source .line.current mark");
  const place = await page.evaluate(() => {
    const row = document.querySelector("#source .line.current");
    const mark = row.querySelector("mark");
    const before = [...row.childNodes].slice(1, [...row.childNodes].indexOf(mark))
                       .map((n) => n.textContent).join("");
    return {line: Number(row.querySelector(".number").textContent), column: before.length + 1};
  });
  check(place.line === last.line && place.column === last.column,
        `${label}: a click shows ${last.line}:${last.column} in the file`,
        `shown at ${place.line}:${place.column}`);
}

// The import of one file in the page beside the native tool.
async function measure(file) {
  const size = fs.statSync(file).size;
  const runs = 3;
  const times = [];
  for (let i = 0; i < runs; ++i) {
    await openFile(file);
    await page.waitForFunction(() => window.tagtextPlayground.times.open !== undefined);
    times.push(await page.evaluate(() => window.tagtextPlayground.times));
  }
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const nativeTimes = {};
  const commands = {
    listing: ["import", file, "--to", "listing", "-o", path.join(out, "measure.out")],
    json: ["import", file, "--to", "json", "-o", path.join(out, "measure.out")],
    html: ["import", file, "--to", "html", "-o", path.join(out, "measure.out")],
    check: ["check", "--format", "json", file],
  };
  for (const [to, argv] of Object.entries(commands)) {
    const t = [];
    for (let i = 0; i < runs; ++i) {
      const started = process.hrtime.bigint();
      execFileSync(tool, argv, {stdio: ["ignore", "ignore", "ignore"]});
      t.push(Number(process.hrtime.bigint() - started) / 1e6);
    }
    nativeTimes[to] = median(t);
  }
  const rows = Object.keys(commands).map((to) => {
    const pageMs = median(times.map((t) => t[to]));
    const mbps = (ms) => (size / 1e6 / (ms / 1000)).toFixed(1);
    const name = to === "check" ? "check --format json" : `import --to ${to}`;
    return `| ${name} | ${pageMs.toFixed(0)} ms (${mbps(pageMs)} MB/s) | ` +
           `${nativeTimes[to].toFixed(0)} ms (${mbps(nativeTimes[to])} MB/s) | ` +
           `${(nativeTimes[to] / pageMs).toFixed(2)} |`;
  });
  const whole = median(times.map((t) => t.open));
  const wholeNative = Object.values(nativeTimes).reduce((a, b) => a + b, 0);
  rows.push(`| the page's whole open (reading, the four runs, the views) | ${whole.toFixed(0)} ms | ` +
            `${wholeNative.toFixed(0)} ms (the four commands) | ${(wholeNative / whole).toFixed(2)} |`);
  const table = [`${path.basename(file)}: ${(size / 1e6).toFixed(1)} MB, median of ${runs}; ` +
                 `reading the file into the page: ${median(times.map((t) => t.read)).toFixed(0)} ms`,
                 "", "| command | page (WebAssembly) | native | native time / page time |",
                 "|---|---|---|---|", ...rows].join("\n");
  console.log(table);
  fs.writeFileSync(path.join(out, "measure.md"), table + "\n");
  check(true, "measured");
}
