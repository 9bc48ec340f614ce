// The pure functions of the main page (ui/js/index/records.js and the folding of ui/js/mrv.js).
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { loadScripts } = require("./load.js");

const page = loadScripts(["js/mrv.js", "js/index/records.js"]);
const MRV = page.MRV;
const R = page.MRVRecords;

function b64(text) { return Buffer.from(text, "utf8").toString("base64"); }

function record(id, title, fields, extra) {
    return Object.assign({ ID: String(id), Title: title, Deleted: "0", Star: "0", Labels: "",
        Fields: { Fields: fields || [], Note: [] } }, extra || {});
}

const noDecode = () => assert.fail("the program's decoder must not be asked for a note the page can read");

test("fold: letter case and accents are dropped, other scripts stay", () => {
    for (const [text, folded] of [
        ["GitHub", "github"], ["Ärger Über Straße", "arger uber straße"], ["Crème Brûlée", "creme brulee"],
        ["\u5bc6\u7801 Bank", "\u5bc6\u7801 bank"], [null, ""], [undefined, ""], [42, "42"]]) {
        assert.equal(MRV.fold(text), folded, String(text));
    }
});

test("field kinds: the kind decides, and an imported field is secret by its name", () => {
    for (const [type, title, secret] of [
        ["2", "Anything", true], ["7", "Code", true],
        ["1", "Password", false], ["3", "pin", false], ["4", "secret mail", false], ["5", "PIN", false],
        ["6", "Password", true], ["6", "PIN code", true], ["6", "Kennwort", true], ["6", "pwd", true],
        ["6", "\u5bc6\u7801", true], ["6", "Geheimzahl", true], ["6", "User name", false], ["6", "", false],
        [6, "Secret", true], [2, "", true]]) {
        assert.equal(R.isSecret({ Type: type, Title: title }), secret, type + " " + title);
    }
    assert.equal(R.isUserName({ Type: "1", Title: "Login", value: "alice" }), true);
    assert.equal(R.isUserName({ Type: "1", Title: "Site", value: "https://example.org" }), false);
    assert.equal(R.isUserName({ Type: "6", Title: "Password", value: "x" }), false);
    assert.equal(R.isWebsite({ Type: "3", value: "HTTPS://example.org" }), true);
    assert.equal(R.isWebsite({ Type: "1", value: "https://example.org" }), false);
    assert.equal(R.isWebsite({ Type: "3", value: "javascript:alert(1)" }), false);
});

test("search text: title, visible values and the note; never a secret value", () => {
    const rec = record(1, "Bänk", [
        { Title: "User name", Type: "1", value: "Alice" },
        { Title: "Password", Type: "2", value: "Hunter2" },
        { Title: "PIN", Type: "6", value: "9876" },
        { Title: "Website", Type: "3", value: "https://bank.example" }]);
    rec.Fields.Note = [{ Text: b64("Tresor Schlüssel") }];
    R.prepare(rec);
    const text = R.searchText(rec, noDecode);
    for (const part of ["bank", "alice", "https://bank.example", "tresor schlussel"]) assert.ok(text.includes(part), part);
    for (const part of ["hunter2", "9876"]) assert.ok(!text.includes(part), part);
    // Made once; prepare() after a change makes it again.
    rec.Fields.Fields[0].value = "Bob";
    assert.equal(R.searchText(rec, noDecode), text);
    R.prepare(rec);
    assert.ok(R.searchText(rec, noDecode).includes("bob"));
});

test("a note the page cannot decode goes to the program's decoder", () => {
    const rec = record(1, "T");
    rec.Fields.Note = [{ Text: "not base64 of utf-8 \u00ff" }, null, { Text: "" }, { Text: b64("second") }];
    const asked = [];
    assert.equal(R.noteText(rec, (t) => { asked.push(t); return "decoded"; }), "decoded\nsecond");
    assert.deepEqual(asked, ["not base64 of utf-8 \u00ff"]);
});

test("matching: the folded query in the text or in the name of a label of the record", () => {
    const labels = [{ id: "3", name: "Wörk" }, { id: "13", name: "Home" }];
    const a = record(1, "Mail", [], { Labels: ",3," });
    const b = record(2, "Shop", [], { Labels: ",13," });
    const c = record(3, "Works council", []);
    [a, b, c].forEach((r) => R.prepare(r));
    const hits = R.matchingLabels(labels, "work");
    assert.deepEqual(Array.from(hits), [",3,"]);
    assert.equal(R.matches(a, "work", hits, noDecode), true);
    // Label 13 must not match through the text ",13," containing ",3,".
    assert.equal(R.matches(b, "work", hits, noDecode), false);
    assert.equal(R.matches(c, "work", hits, noDecode), true);
    assert.equal(R.matches(b, "", [], noDecode), true);
});

test("views: trash holds only deleted records, the others none", () => {
    const plain = record(1, "a"), starred = record(2, "b", [], { Star: "1", Labels: ",7,12," });
    const trashed = record(3, "c", [], { Deleted: "1", Star: "1", Labels: ",7," });
    for (const [view, expect] of [
        ["all", [true, true, false]], ["star", [false, true, false]], ["trash", [false, false, true]],
        ["label:7", [false, true, false]], ["label:1", [false, false, false]], ["label:12", [false, true, false]]]) {
        assert.deepEqual([plain, starred, trashed].map((r) => R.inView(r, view)), expect, view);
    }
});

test("sort keys: folded title, then the id as a number; insertion keeps that order", () => {
    const titles = ["beta", "Alpha", "älpha", "alpha", "Zed", "", "beta", "ÉCOLE", "ecole", "10", "9"];
    const recs = titles.map((t, i) => record(i === 2 ? 10 : i === 3 ? 9 : i + 20, t));
    recs.forEach((r) => R.prepare(r));
    const sorted = recs.slice().sort(R.compareRecords);
    assert.deepEqual(sorted.map((r) => r.Title + "#" + r.ID),
        ["#25", "10#29", "9#30", "alpha#9", "älpha#10", "Alpha#21", "beta#20", "beta#26", "ÉCOLE#27", "ecole#28", "Zed#24"]);
    const built = [];
    for (const r of recs) R.insertSorted(built, r);
    assert.deepEqual(built.map((r) => r.ID), sorted.map((r) => r.ID));
});

test("the window of rows: two spare rows either side, never past the ends", () => {
    const H = 50;
    for (const [scrollTop, height, count, first, last] of [
        [0, 800, 0, 0, 0], [0, 800, 3, 0, 3], [0, 800, 1000, 0, 18], [1000, 800, 1000, 18, 38],
        [1025, 800, 1000, 18, 39], [49950 - 800, 800, 1000, 981, 1000], [0, 0, 10, 0, 2]]) {
        const range = R.rowRange(scrollTop, height, count, H);
        assert.deepEqual([range.first, range.last], [first, last], [scrollTop, height, count].join(" "));
    }
    assert.equal(R.maxScroll(10, 800, H), 0);
    assert.equal(R.maxScroll(1000, 800, H), 49200);
    // Shows a row whole with the least scrolling.
    assert.equal(R.scrollToShow(5, 1000, 800, H), 250);
    assert.equal(R.scrollToShow(20, 1000, 800, H), 1000);
    assert.equal(R.scrollToShow(35, 1000, 800, H), 1000);
    assert.equal(R.scrollToShow(36, 1000, 800, H), 1050);
    assert.equal(R.pageRows(800, H), 15);
    assert.equal(R.pageRows(20, H), 1);
});

test("moving the selection: by rows, by pages and to the ends, from no selection too", () => {
    for (const [at, delta, count, to] of [
        [-1, 1, 5, 0], [-1, -1, 5, 4], [0, -1, 5, 0], [4, 1, 5, 4], [2, 1, 5, 3],
        [1, 15, 5, 4], [3, -15, 5, 0], [2, Infinity, 5, 4], [2, -Infinity, 5, 0], [-1, Infinity, 1, 0]]) {
        assert.equal(R.moveTarget(at, delta, count), to, [at, delta, count].join(" "));
    }
});

test("the count beside the list title", () => {
    assert.equal(R.countText(0, false, "%1 found"), "0");
    assert.equal(R.countText(12, false, "%1 found"), "12");
    assert.equal(R.countText(3, true, "%1 found"), "3 found");
    assert.equal(R.countText(3, true, "\u627e\u5230 %1 \u9879"), "\u627e\u5230 3 \u9879");
});

test("record images: only Base64 data addresses of the usual formats, not too large", () => {
    const png = "data:image/png;base64,iVBORw0KGgo=";
    assert.equal(R.recordImage({ Icon: png }), png);
    assert.equal(R.recordImage({ Icon: "data:image/jpeg;base64,/9j/4A==" }), "data:image/jpeg;base64,/9j/4A==");
    for (const bad of ["data:image/svg+xml;base64,PHN2Zz4=", "javascript:alert(1)", "https://x/y.png",
        png + "\"onerror=\"x", "data:image/png;base64,", "", null]) {
        assert.equal(R.recordImage({ Icon: bad }), "", String(bad));
    }
    assert.equal(R.recordImage(null), "");
    const big = "data:image/png;base64," + "A".repeat(4 * 1024 * 1024);
    assert.equal(R.recordImage({ Icon: big }), "");
});

test("one-time codes: the code kind or an imported field of that name; secret, never searched", () => {
    for (const [type, title, value, code] of [
        ["8", "Anything", "otpauth://totp/x?secret=JBSWY3DP", true], ["8", "", "", true],
        ["2", "TOTP", "JBSWY3DP", true], ["6", "otp", "JBSWY3DP", true], ["6", "One-time code", "x", true],
        ["6", "TOTP", "", false], ["1", "TOTP", "JBSWY3DP", false], ["2", "Password", "JBSWY3DP", false],
        ["6", "Hotpot", "x", false]]) {
        assert.equal(R.isCode({ Type: type, Title: title, value: value }), code, type + " " + title);
    }
    assert.equal(R.isSecret({ Type: "8", Title: "Code" }), true);
    assert.equal(R.isSecret({ Type: "6", Title: "TOTP" }), true);
    const uri = "otpauth://totp/Mail:erin?secret=JBSWY3DPEHPK3PXP";
    const rec = record(1, "Mail", [{ Title: "User", Type: "1", value: "erin" }, { Title: "TOTP", Type: "2", value: "X" },
        { Title: "Code", Type: "8", value: uri }]);
    assert.equal(R.codeIndex(rec), 2);
    assert.equal(R.codeIndex(record(2, "Old", [{ Title: "TOTP", Type: "6", value: "JBSWY3DP" }])), 0);
    assert.equal(R.codeIndex(record(3, "None", [{ Title: "User", Type: "1", value: "x" }])), -1);
    assert.equal(R.searchText(rec, noDecode).indexOf("jbswy3dp"), -1);
    assert.notEqual(R.searchText(rec, noDecode).indexOf("erin"), -1);
});
