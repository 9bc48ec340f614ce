/* One-time codes: the code of the open record in the detail pane with the seconds it has left,
 * copying it, and the editor's set-up from a pasted address or secret or a QR picture. The program
 * makes the codes (HMAC on its side); the page only shows them. The countdown ticks once a second
 * only while a record with a code is on screen, the page is visible and the window unlocked. */
MRVPage.totp = (function () {
    var R = MRVRecords, B = MRVBridge, t = MRVPage.t, status = MRVPage.status;
    var RING = 2 * Math.PI * 9;          /* the circumference of the countdown ring (r = 9) */
    var SVG = "http://www.w3.org/2000/svg";
    var timer = null;
    var shown = null;                    /* { value, code, ring, box } of the pane's code */
    var locked = false;

    function result(text) {
        try { return JSON.parse(text); } catch (e) { return { ok: false, error: "", message: "" }; }
    }

    /* The message of a failure the program reports by its language key. */
    function errorText(r) {
        switch (String(r.error || "")) {
        case "#totp_Empty": return t("#totp_Empty", "Paste an otpauth:// address or a secret key.");
        case "#totp_NotTimeBased": return t("#totp_NotTimeBased", "Only time-based codes (otpauth://totp/) are supported.");
        case "#totp_Malformed": return t("#totp_Malformed", "This otpauth:// address is malformed.");
        case "#totp_NoSecret": return t("#totp_NoSecret", "The address holds no secret key.");
        case "#totp_BadSecret": return t("#totp_BadSecret", "The secret key is not Base32 (letters A-Z and digits 2-7).");
        case "#totp_BadAlgorithm": return t("#totp_BadAlgorithm", "The algorithm must be SHA1, SHA256 or SHA512.");
        case "#totp_BadDigits": return t("#totp_BadDigits", "A code has 6 to 10 digits.");
        case "#totp_BadPeriod": return t("#totp_BadPeriod", "The period must be a whole number of seconds.");
        case "#totp_NoQrCode": return t("#totp_NoQrCode", "No QR code was found in the picture.");
        case "#totp_NotImage": return t("#totp_NotImage", "This file is not a picture.");
        case "#totp_NoClipboardImage": return t("#totp_NoClipboardImage", "The clipboard holds no picture.");
        }
        return String(r.message || "");
    }

    /* ---- the detail pane ---- */

    function ringElement() {
        var svg = document.createElementNS(SVG, "svg");
        svg.setAttribute("class", "totpring");
        svg.setAttribute("viewBox", "0 0 22 22");
        var back = document.createElementNS(SVG, "circle");
        back.setAttribute("class", "back");
        var front = document.createElementNS(SVG, "circle");
        front.setAttribute("class", "front");
        var circles = [back, front];
        for (var i = 0; i < 2; i++) {
            circles[i].setAttribute("cx", "11");
            circles[i].setAttribute("cy", "11");
            circles[i].setAttribute("r", "9");
            svg.appendChild(circles[i]);
        }
        front.setAttribute("stroke-dasharray", String(RING));
        front.setAttribute("transform", "rotate(-90 11 11)");
        return svg;
    }

    /* The cell of a code field: the code in groups with its countdown ring; a click copies it. */
    function codeCell(f) {
        var td = MRV.el("td", "fvalue totp");
        var box = MRV.el("span", "totpbox");
        var code = MRV.el("span", "totpcode");
        var ring = ringElement();
        box.appendChild(code);
        box.appendChild(ring);
        box.title = t("#totp_ClickToCopy", "Click or press Ctrl+T to copy");
        box.onclick = copy;
        td.appendChild(box);
        shown = { value: String(f.value || ""), code: "", codeEl: code, ring: ring, box: box };
        return td;
    }

    /* Shows the code of now, or why there is none; false when no code can be made. */
    function refresh() {
        if (!shown) return false;
        var r = result(B.totpCode(shown.value));
        if (!r.ok) {
            shown.code = "";
            shown.codeEl.textContent = t("#totp_CannotMake", "No code can be made from this field: %1").replace("%1", errorText(r));
            shown.codeEl.className = "totpcode error";
            shown.ring.style.display = "none";
            return false;
        }
        shown.code = String(r.code);
        shown.codeEl.textContent = String(r.grouped);
        shown.codeEl.className = "totpcode";
        shown.ring.style.display = "";
        var left = Number(r.left), period = Number(r.period) || 30;
        shown.ring.lastChild.setAttribute("stroke-dashoffset", String(RING * (1 - left / period)));
        shown.ring.setAttribute("class", left <= 5 ? "totpring low" : "totpring");
        shown.box.setAttribute("data-left", String(left));
        shown.box.title = t("#totp_ClickToCopy", "Click or press Ctrl+T to copy") + " \u2013 " +
            t("#totp_SecondsLeft", "%1 seconds left").replace("%1", String(left));
        return true;
    }

    function visible() {
        return document.visibilityState !== "hidden" && !locked;
    }

    function stop() {
        if (timer !== null) clearInterval(timer);
        timer = null;
    }

    function start() {
        stop();
        if (!shown || !visible()) return;
        if (refresh()) timer = setInterval(refresh, 1000);
    }

    /* The pane shows another record (or none): the countdown of the code shown before ends. */
    function forget() {
        stop();
        shown = null;
    }

    /* Copies the code of the open record; it leaves the clipboard as a password does. */
    function copy() {
        if (!shown || !visible()) return false;
        if (!refresh()) return false;
        var delay = B.copySecret(shown.code);
        status(t("#totp_Copied", "One-time code copied.") + (delay > 0
            ? " " + t("#idx_CopiedClears", "Copied \u2013 clears in %1 s").replace("%1", String(delay)) : ""));
        return true;
    }

    function setLocked(on) {
        locked = on;
        if (on) forget(); else start();
    }

    /* ---- the editor's set-up ---- */

    function editorUserName() {
        var rows = MRV.$("editFields").childNodes;
        for (var i = 0; i < rows.length; i++) {
            var f = { Type: rows[i].getAttribute("data-type"), Title: rows[i].querySelector(".efname").value,
                value: rows[i].querySelector(".efvalue").value };
            if (f.value && R.isUserName(f)) return f.value;
        }
        return "";
    }

    function showSetup() {
        MRV.$("totpSetup").className = "totpsetup";
        MRV.$("totpMore").className = "form-row hidden";
        MRV.$("totpError").textContent = "";
        MRV.$("totpInput").value = "";
        MRV.$("totpSetup").scrollIntoView(false);
        MRV.$("totpInput").focus();
    }

    function hideSetup() {
        MRV.$("totpSetup").className = "totpsetup hidden";
        MRV.$("totpInput").value = "";
        MRV.$("totpError").textContent = "";
    }

    /* Puts the code's field into the editor: the one it has is replaced, or a new row is added. */
    function placeField(uri) {
        var rows = MRV.$("editFields").childNodes, name = t("#idx_TypeTotp", "One-time code");
        for (var i = 0; i < rows.length; i++) {
            var f = { Type: rows[i].getAttribute("data-type"), Title: rows[i].querySelector(".efname").value,
                value: rows[i].querySelector(".efvalue").value };
            if (R.isCode(f)) {
                var old = rows[i];
                MRVPage.editor.addField(f.Title || name, "8", uri, old);
                old.parentNode.removeChild(old);
                return;
            }
        }
        MRVPage.editor.addField(name, "8", uri);
    }

    /* Takes a set-up answer of the program: the field is placed, or the message shown. */
    function apply(r) {
        if (!r.ok) {
            if (r.error) {
                MRV.$("totpError").textContent = errorText(r);
                MRV.$("totpSetup").scrollIntoView(false);
            }
            return false;
        }
        placeField(String(r.uri));
        hideSetup();
        status(t("#totp_Ready", "One-time code set up; save the item to keep it."));
        return true;
    }

    function setupFromText() {
        var more = MRV.$("totpMore").className.indexOf("hidden") < 0;
        return apply(result(B.totpSetup(MRV.$("totpInput").value, more ? MRV.$("totpAlgorithm").value : "",
            more ? MRV.$("totpDigits").value : "", more ? MRV.$("totpPeriod").value : "",
            MRV.$("editTitle").value, editorUserName())));
    }

    function bind() {
        MRV.$("totpAddBtn").onclick = showSetup;
        MRV.$("totpCancelBtn").onclick = hideSetup;
        MRV.$("totpUseBtn").onclick = setupFromText;
        MRV.$("totpMoreBtn").onclick = function () {
            var row = MRV.$("totpMore");
            row.className = row.className.indexOf("hidden") < 0 ? "form-row hidden" : "form-row";
            MRV.$("totpSetup").scrollIntoView(false);
        };
        MRV.$("totpImageBtn").onclick = function () { return apply(result(B.totpFromImageFile())); };
        MRV.$("totpClipboardBtn").onclick = function () { return apply(result(B.totpFromClipboard())); };
        MRV.$("totpInput").onkeydown = function (ev) {
            if ((ev || window.event).keyCode === 13) { setupFromText(); return false; }
            return true;
        };
        document.addEventListener("visibilitychange", function () { if (visible()) start(); else stop(); }, false);
    }

    return {
        codeCell: codeCell,
        start: start,
        forget: forget,
        copy: copy,
        setLocked: setLocked,
        running: function () { return timer !== null; },
        hideSetup: hideSetup,
        setupFromText: setupFromText,
        bind: bind
    };
})();
