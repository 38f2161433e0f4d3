// The browser side of the Wi-Fi assistant: the project summary on the project page and the
// "Generate and Download Zip" action of the photos page. Everything comes from the routes of the
// device's server: /projectinfo.json for the project, /large/<n>.jpg for each export-ready original.
(function () {
  "use strict";

  function getJSON(path) {
    return fetch(path, { cache: "no-store" }).then(function (response) {
      if (!response.ok) throw new Error("The device answered " + response.status + " for " + path);
      return response.json();
    });
  }

  function plural(count, word) {
    return count + " " + word + (count === 1 ? "" : "s");
  }

  function showSummary(element) {
    getJSON("/projectinfo.json").then(function (project) {
      element.textContent = plural(project.photos.length, "photo") + " and " +
        plural(project.videos.length, "video") + " on " + project.deviceName + ".";
    }).catch(function (error) {
      element.textContent = "The project could not be read: " + error.message;
    });
  }

  // --- A zip archive of stored (uncompressed) entries; photos are compressed already. ---

  var crcTable = (function () {
    var table = new Uint32Array(256);
    for (var n = 0; n < 256; n++) {
      var c = n;
      for (var k = 0; k < 8; k++) c = (c & 1) ? (0xEDB88320 ^ (c >>> 1)) : (c >>> 1);
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    var crc = 0xFFFFFFFF;
    for (var i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
    return (crc ^ 0xFFFFFFFF) >>> 0;
  }

  function dosDateTime(date) {
    var time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
    var day = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
    return { time: time, day: day };
  }

  function header(size, fill) {
    var buffer = new ArrayBuffer(size);
    fill(new DataView(buffer));
    return new Uint8Array(buffer);
  }

  // entries: [{name, bytes (Uint8Array)}] -> Blob
  function makeZip(entries) {
    var parts = [];
    var central = [];
    var offset = 0;
    var stamp = dosDateTime(new Date());
    var encoder = new TextEncoder();
    entries.forEach(function (entry) {
      var name = encoder.encode(entry.name);
      var crc = crc32(entry.bytes);
      var size = entry.bytes.length;
      var local = header(30, function (v) {
        v.setUint32(0, 0x04034b50, true);
        v.setUint16(4, 20, true);
        v.setUint16(6, 0x0800, true); // UTF-8 names
        v.setUint16(8, 0, true);      // stored
        v.setUint16(10, stamp.time, true);
        v.setUint16(12, stamp.day, true);
        v.setUint32(14, crc, true);
        v.setUint32(18, size, true);
        v.setUint32(22, size, true);
        v.setUint16(26, name.length, true);
        v.setUint16(28, 0, true);
      });
      var at = offset;
      central.push(header(46, function (v) {
        v.setUint32(0, 0x02014b50, true);
        v.setUint16(4, 20, true);
        v.setUint16(6, 20, true);
        v.setUint16(8, 0x0800, true);
        v.setUint16(10, 0, true);
        v.setUint16(12, stamp.time, true);
        v.setUint16(14, stamp.day, true);
        v.setUint32(16, crc, true);
        v.setUint32(20, size, true);
        v.setUint32(24, size, true);
        v.setUint16(28, name.length, true);
        v.setUint32(42, at, true);
      }), name);
      parts.push(local, name, entry.bytes);
      offset += local.length + name.length + size;
      if (offset > 0xFFFFFFFF) throw new Error("The photos are too large for one zip file (over 4 GB).");
    });
    var centralSize = central.reduce(function (sum, part) { return sum + part.length; }, 0);
    var end = header(22, function (v) {
      v.setUint32(0, 0x06054b50, true);
      v.setUint16(8, entries.length, true);
      v.setUint16(10, entries.length, true);
      v.setUint32(12, centralSize, true);
      v.setUint32(16, offset, true);
    });
    return new Blob(parts.concat(central, [end]), { type: "application/zip" });
  }

  function pad(number) {
    var text = String(number);
    while (text.length < 7) text = "0" + text;
    return text;
  }

  function downloadZip(link) {
    var label = link.textContent;
    link.classList.add("busy");
    getJSON("/projectinfo.json").then(function (project) {
      var entries = [];
      var photos = project.photos;
      var next = 0;
      function fetchNext() {
        if (next >= photos.length) return Promise.resolve();
        var photo = photos[next++];
        link.textContent = "Reading photo " + next + " of " + photos.length + "\u2026";
        return fetch(project.originalPath + photo.f + ".jpg").then(function (response) {
          // A photo deleted on the device meanwhile answers a page instead of its bytes.
          var type = response.headers.get("content-type") || "";
          if (!response.ok || type.indexOf("text/html") === 0) return null;
          return response.arrayBuffer();
        }).then(function (buffer) {
          if (buffer) entries.push({ name: pad(photo.f) + "." + photo.fileExtension, bytes: new Uint8Array(buffer) });
          return fetchNext();
        });
      }
      return fetchNext().then(function () {
        if (entries.length === 0) throw new Error("This project has no photos to download.");
        link.textContent = "Writing the zip file\u2026";
        var url = URL.createObjectURL(makeZip(entries));
        var save = document.createElement("a");
        save.href = url;
        save.download = (project.name || "photos") + ".zip";
        document.body.appendChild(save);
        save.click();
        save.remove();
        setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
      });
    }).catch(function (error) {
      alert(error.message);
    }).then(function () {
      link.textContent = label;
      link.classList.remove("busy");
    });
  }

  document.addEventListener("DOMContentLoaded", function () {
    var summary = document.getElementById("project-summary");
    if (summary) showSummary(summary);
    var zip = document.getElementById("create-photos-zip");
    if (zip) {
      zip.addEventListener("click", function (event) {
        event.preventDefault();
        downloadZip(zip);
      });
    }
  });
})();
