// The station's status page: starts from the state the page came with (a JSON data block),
// then follows /events. Every value goes
// into the page as text (textContent), never as markup.
"use strict";

(function () {
  let latest = null;
  let chart = null;
  let chartRequest = 0;

  function byId(id) { return document.getElementById(id); }
  function setText(id, text) { byId(id).textContent = text === null || text === undefined ? "" : String(text); }
  function element(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined && text !== null) { node.textContent = String(text); }
    if (className) { node.className = className; }
    return node;
  }
  // One time format everywhere: "2026-12-13 15:58:30 UTC".
  function shortTime(iso) { return iso ? iso.replace("T", " ").replace(/(\.\d+)?Z$/, " UTC") : "–"; }
  // A span of seconds as an operator reads it: "2 days 4 h", "3 h 12 min", "42 s".
  function spanText(seconds) {
    const sign = seconds < 0 ? "−" : "";
    let left = Math.abs(Math.round(seconds));
    const days = Math.floor(left / 86400); left -= days * 86400;
    const hours = Math.floor(left / 3600); left -= hours * 3600;
    const minutes = Math.floor(left / 60); left -= minutes * 60;
    if (days > 0) { return sign + days + (days === 1 ? " day " : " days ") + hours + " h"; }
    if (hours > 0) { return sign + hours + " h " + minutes + " min"; }
    if (minutes > 0) { return sign + minutes + " min " + left + " s"; }
    return sign + left + " s";
  }
  function bytesText(bytes) {
    if (bytes === null || bytes === undefined) { return "–"; }
    const units = ["bytes", "KiB", "MiB", "GiB", "TiB"];
    let value = bytes; let unit = 0;
    while (value >= 1024 && unit < units.length - 1) { value /= 1024; ++unit; }
    return (unit === 0 ? value : value.toFixed(1)) + " " + units[unit];
  }
  function ageText(seconds) {
    if (seconds === null || seconds === undefined) { return "–"; }
    if (seconds < 120) { return seconds + " s ago"; }
    if (seconds < 7200) { return Math.floor(seconds / 60) + " min ago"; }
    if (seconds < 172800) { return Math.floor(seconds / 3600) + " h ago"; }
    return Math.floor(seconds / 86400) + " days ago";
  }

  // The station's clock less the browser's: the countdown runs on the station's time.
  let clockOffset = 0;
  // "2026-12-14 01:24:06 UTC": a pass's time to the second, rounded as kavetra-station --passes
  // rounds it.
  function passTime(iso) {
    if (!iso) { return "–"; }
    const whole = new Date(Math.round(Date.parse(iso) / 1000) * 1000);
    return shortTime(whole.toISOString());
  }
  function degrees(value, digits) { return value === null || value === undefined ? "–" : value.toFixed(digits) + "°"; }
  const compassPoints = ["N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE", "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"];
  function bearing(azimuth) {
    return Math.round(azimuth) + "° (" + compassPoints[Math.round(azimuth / 22.5) % 16] + ")";
  }

  function renderSky(sky) {
    const known = !sky.missing && sky.norad_id !== undefined;
    byId("sky-known").hidden = !known;
    byId("sky-missing").hidden = known;
    setText("sky-missing", known ? "" : "No passes without " + sky.missing + ".");
    if (!known) { setText("sky-norad", ""); return; }
    setText("sky-norad", sky.norad_id);
    setText("sky-elevation", degrees(sky.elevation, 1));
    setText("sky-azimuth", sky.azimuth === null ? "–" : bearing(sky.azimuth));
    byId("current-pass-line").hidden = !sky.current;
    if (sky.current) {
      setText("current-pass-end", passTime(sky.current.los));
      setText("current-pass-beacons", sky.current.beacons);
    }
    const next = sky.next;
    setText("next-pass-start", next ? passTime(next.aos) : "none found");
    setText("next-pass-max", next ? degrees(next.max_elevation, 1) : "–");
    setText("next-pass-direction", next ? "from " + bearing(next.aos_azimuth) + " to " + bearing(next.los_azimuth) : "");
    setText("sky-epoch", passTime(sky.elements.epoch));
    byId("sky-stale").hidden = !sky.elements.stale;
    byId("sky-problem-line").hidden = !sky.elements.problem;
    setText("sky-problem", sky.elements.problem);
    byId("sky-error-line").hidden = !sky.error;
    setText("sky-error", sky.error);
    setText("sky-passes", sky.passes);
    setText("sky-missed", sky.missed);
    setText("sky-outside", sky.outside);
    const body = byId("recent-passes").tBodies[0];
    body.replaceChildren();
    for (const pass of sky.recent.slice().reverse()) {
      const row = element("tr");
      if (pass.beacons === 0 && !pass.partial && pass.max_elevation >= 30) { row.className = "missed"; }
      row.append(element("td", passTime(pass.aos)), element("td", degrees(pass.max_elevation, 1)),
                 element("td", pass.partial ? "≥ " + pass.beacons : pass.beacons));
      body.append(row);
    }
    byId("recent-passes").hidden = sky.recent.length === 0;
  }

  function renderPerDay(perDay) {
    const body = byId("per-day").tBodies[0];
    body.replaceChildren();
    for (const day of perDay.slice().reverse()) {
      const row = element("tr");
      row.append(element("td", day.day), element("td", day.count));
      body.append(row);
    }
  }

  function renderQueues(queues) {
    const body = byId("queues").tBodies[0];
    body.replaceChildren();
    for (const queue of queues) {
      const row = element("tr");
      row.dataset.target = queue.target;
      row.append(element("td", queue.name), element("td", queue.waiting),
                 element("td", queue.oldest ? shortTime(queue.oldest) : "–"),
                 element("td", queue.lastAnswer || "–"));
      body.append(row);
    }
    byId("no-queues").hidden = queues.length > 0;
    byId("queues").hidden = queues.length === 0;
  }

  function renderRecord(record) {
    const panels = byId("panels");
    const lamps = byId("lamps");
    if (!record) {
      setText("record-number", "none yet");
      panels.replaceChildren();
      lamps.replaceChildren();
      return;
    }
    setText("record-number", record.number > 0 ? "#" + record.number : "from the logs");
    setText("rtc", record.rtc);
    setText("rx", record.rxLabel);
    const difference = byId("difference");
    difference.textContent = record.difference === null ? "–" : spanText(record.difference);
    difference.title = record.difference === null ? "" : record.difference + " s";
    lamps.replaceChildren();
    for (const lamp of record.lamps) {
      const name = element("span", null, "lampname");
      const dot = element("span", null, "lamp " + lamp.state);
      dot.id = "lamp-" + lamp.name;
      dot.dataset.state = lamp.state;
      name.append(dot, " " + lamp.name);
      lamps.append(name);
    }
    const groups = new Map();
    for (const channel of record.channels) {
      if (!groups.has(channel.panelCaption)) { groups.set(channel.panelCaption, []); }
      groups.get(channel.panelCaption).push(channel);
    }
    panels.replaceChildren();
    for (const [caption, channels] of groups) {
      const panel = element("div", null, "panel");
      panel.append(element("h3", caption));
      const table = element("table", null, "compact");
      for (const channel of channels) {
        const row = element("tr");
        const value = element("td", channel.text, "value");
        value.id = "value-" + channel.key;
        value.dataset.value = channel.value === null ? "" : String(channel.value);
        row.append(element("td", channel.caption), value, element("td", channel.unit));
        table.append(row);
      }
      panel.append(table);
      panels.append(panel);
    }
  }

  function fillChannelList(channels) {
    const select = byId("chart-channel");
    if (select.options.length > 0) { return; }
    for (const channel of channels) {
      const option = element("option", channel.caption + (channel.unit ? " (" + channel.unit + ")" : "") + " · " + channel.key);
      option.value = channel.key;
      select.append(option);
    }
    // The battery voltage (channel 8) tells most at a glance.
    if (channels.length > 8) { select.value = channels[8].key; }
    loadChart();
  }

  // A station with several receivers: each with its state and today's count.
  function renderSources(sources) {
    byId("sources").hidden = sources.length === 0;
    const rows = byId("source-rows");
    rows.replaceChildren();
    for (const source of sources) {
      const row = element("tr");
      row.className = "source";
      const name = element("td");
      name.append(element("span", "", "lamp " + (source.connected ? "on" : "off")), " " + source.name);
      name.title = source.address;
      row.append(name,
        element("td", source.connected ? "connected since " + shortTime(source.since)
                                       : "not connected" + (source.lastReason ? ": " + source.lastReason : "")),
        element("td", source.heardToday, "number"),
        element("td", source.reconnects, "number"));
      rows.append(row);
    }
  }

  function render(status) {
    latest = status;
    document.title = "KAVETRA station " + status.station.callsign;
    setText("callsign", status.station.callsign);
    setText("version", "version " + status.station.version);
    const connection = status.connection;
    byId("connection-lamp").className = "lamp " + (connection.connected ? "on" : "off");
    setText("connection-state", connection.connected ? "connected" : "not connected");
    setText("server", connection.server);
    setText("connection-since", shortTime(connection.since));
    byId("connection-why-line").hidden = connection.connected || !connection.lastReason;
    setText("connection-why", connection.lastReason);
    byId("next-attempt-line").hidden = connection.connected || !connection.nextAttempt;
    setText("next-attempt", shortTime(connection.nextAttempt));
    renderSources(connection.sources || []);
    setText("started", shortTime(status.station.started));
    setText("process", status.station.process);
    setText("starts", status.station.starts);
    setText("unclean-stops", status.station.uncleanStops);
    byId("unclean-line").className = status.station.uncleanStops > 0 ? "" : "faint";
    setText("last-beacon", status.lastBeacon ? shortTime(status.lastBeacon) : "none");
    setText("beacons-today", status.beaconsToday);
    setText("beacons-received", status.beaconsReceived);
    renderPerDay(status.perDay);
    byId("log-lamp").className = "lamp " + (status.log.writing ? "on" : "off");
    setText("log-folder", status.log.folder);
    setText("log-state", status.log.writing ? "written" : "cannot be written: " + status.log.problem);
    setText("log-waiting", status.log.waiting);
    setText("log-free", bytesText(status.log.freeBytes));
    byId("json-line").hidden = !status.log.jsonProblem;
    byId("json-lamp").className = "lamp " + (status.log.jsonProblem ? "off" : "on");
    setText("json-state", status.log.jsonProblem ? "cannot be written: " + status.log.jsonProblem +
            " (" + status.log.jsonWaiting + " lines waiting)" : "written");
    byId("health-lamp").className = "lamp " + (status.health.ok ? "on" : "off");
    setText("health", status.health.ok ? "healthy" : "failing: " + status.health.reasons.join("; "));
    renderQueues(status.queues);
    renderRecord(status.record);
    clockOffset = Date.parse(status.now) - Date.now();
    renderSky(status.sky);
    fillChannelList(status.channels);
    tick();
  }

  // The ages go on between events.
  function tick() {
    const next = latest && latest.sky && latest.sky.next;
    setText("next-pass-countdown", next ? spanText(Math.max(0, (Date.parse(next.aos) - Date.now() - clockOffset) / 1000)) : "–");
    if (latest && latest.station.started) {
      setText("started-age", spanText(Math.max(0, (Date.now() - Date.parse(latest.station.started)) / 1000)) + " ago");
    }
    if (!latest || !latest.lastBeacon) { setText("last-beacon-age", "–"); return; }
    const seconds = Math.max(0, Math.round((Date.now() - Date.parse(latest.lastBeacon)) / 1000));
    setText("last-beacon-age", ageText(seconds));
  }

  function loadChart() {
    const key = byId("chart-channel").value;
    const range = byId("chart-range").value;
    if (!key) { return; }
    const request = ++chartRequest;
    setText("chart-state", "loading…");
    fetch("/api/series?channel=" + encodeURIComponent(key) + "&range=" + encodeURIComponent(range))
      .then((answer) => { if (!answer.ok) { throw new Error("HTTP " + answer.status); } return answer.json(); })
      .then((series) => {
        if (request !== chartRequest) { return; }
        const rows = series.points.map((point) => [new Date(point[0]), point[1]]);
        setText("chart-state", rows.length + " values");
        const label = series.caption + (series.unit ? " (" + series.unit + ")" : "");
        if (rows.length === 0) {
          rows.push([new Date(), null]);
        }
        // The chart library's own legend writes inline styles, which the page's security
        // policy refuses: the value under the pointer goes into a text of ours instead.
        // Wide enough for "15:58:30" and the values, so that no label is cut.
        const options = { labels: ["time", label], ylabel: label, connectSeparatedPoints: true,
                          axes: { x: { axisLabelWidth: 80 }, y: { axisLabelWidth: 70 } },
                          drawPoints: rows.length < 500, legend: "never", labelsUTC: true,
                          highlightCallback: (event, x, points) => {
                            if (points.length > 0) {
                              setText("chart-point", shortTime(new Date(x).toISOString()) + ": " + points[0].yval);
                            }
                          },
                          unhighlightCallback: () => setText("chart-point", "") };
        if (chart) {
          chart.updateOptions(Object.assign({ file: rows, valueRange: null, dateWindow: null }, options));
        } else {
          Dygraph.PLUGINS = Dygraph.PLUGINS.filter((plugin) => plugin !== Dygraph.Plugins.Legend);
          chart = new Dygraph(byId("chart"), rows, options);
          window.kavetraChart = chart;
        }
        window.kavetraChartKey = series.channel;
        window.kavetraChartPoints = series.points;
      })
      .catch((error) => { if (request === chartRequest) { setText("chart-state", "cannot load: " + error.message); } });
  }

  function start() {
    byId("chart-channel").addEventListener("change", loadChart);
    byId("chart-range").addEventListener("change", loadChart);
    const initial = byId("initial-status");
    if (initial) {
      render(JSON.parse(initial.textContent));
    } else {
      fetch("/api/status").then((answer) => answer.json()).then(render)
        .catch(() => setText("connection-state", "the station does not answer"));
    }
    const events = new EventSource("/events");
    events.addEventListener("status", (event) => render(JSON.parse(event.data)));
    events.addEventListener("beacon", (event) => {
      window.kavetraLastBeaconEvent = JSON.parse(event.data);
    });
    setInterval(tick, 1000);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
