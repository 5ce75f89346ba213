// mbhost's report page: draws the plots from the inline data (#report-data)
// with d3 once the document is whole, and shows every error on the page, in
// #errors, so that a reader (and the test in a browser) sees one at once.
// Text from the data goes in as text (d3's .text), never as markup.
(function () {
  "use strict";

  function tell(text) {
    document.getElementById("errors").textContent += text + "\n";
  }
  window.onerror = function (message, source, line) {
    tell(message + " (line " + line + ")");
  };
  ["error", "warn"].forEach(function (level) {
    var original = console[level];
    console[level] = function () {
      tell(level + ": " + Array.prototype.join.call(arguments, " "));
      if (original) {
        original.apply(console, arguments);
      }
    };
  });

  var margin = { top: 8, right: 12, bottom: 30, left: 44 };
  var plotWidth = 340;
  var plotHeight = 140;

  function ms(v) {
    return v < 10 ? v.toFixed(2) : v < 1000 ? v.toFixed(1) : v.toFixed(0);
  }

  // Time since the run's start, for an axis that ends at `end` ms: "2.5 s"
  // within a minute, else "12:05" or "3:07:45".
  function elapsedUpTo(end) {
    return function (t) { return end < 60000 ? +(t / 1000).toFixed(1) + " s" : elapsed(t); };
  }
  function elapsed(t) {
    var s = Math.round(t / 1000);
    var h = Math.floor(s / 3600);
    var m = Math.floor((s % 3600) / 60);
    var sec = s % 60;
    var two = function (n) { return (n < 10 ? "0" : "") + n; };
    return h > 0 ? h + ":" + two(m) + ":" + two(sec) : m + ":" + two(sec);
  }

  function figure(parent, cls, caption) {
    var fig = parent.append("figure").attr("class", "plot " + cls);
    fig.append("figcaption").text(caption);
    return fig;
  }

  function canvas(fig, kind, id, width, height) {
    return fig.append("svg")
      .attr("data-plot", kind)
      .attr("data-id", id)
      .attr("width", width + margin.left + margin.right)
      .attr("height", height + margin.top + margin.bottom)
      .append("g")
      .attr("transform", "translate(" + margin.left + "," + margin.top + ")");
  }

  function axes(g, x, y, height, xFormat) {
    var xAxis = d3.svg.axis().scale(x).orient("bottom").ticks(5);
    if (xFormat) {
      xAxis.tickFormat(xFormat);
    }
    g.append("g").attr("class", "axis x").attr("transform", "translate(0," + height + ")").call(xAxis);
    g.append("g").attr("class", "axis y").call(d3.svg.axis().scale(y).orient("left").ticks(4));
  }

  function empty(fig, kind, id, text) {
    fig.append("p").attr("class", "empty").attr("data-plot", kind).attr("data-id", id).text(text);
  }

  // Answers per band of response times, on a log scale of ms.
  function histogram(parent, station) {
    var fig = figure(parent, "histogram", "response times of the answers (ms, log scale)");
    var bars = station.bars;
    if (bars.length === 0) {
      empty(fig, "histogram", station.id, "no answer, no response time");
      return;
    }
    var floor = 0.001;
    var lo = Math.max(bars[0][0], floor);
    var hi = Math.max(bars[bars.length - 1][1], floor);
    if (!(hi > lo)) {
      lo /= 1.2;
      hi *= 1.2;
    }
    var x = d3.scale.log().domain([lo, hi]).range([0, plotWidth]);
    var y = d3.scale.linear().domain([0, d3.max(bars, function (b) { return b[2]; })]).range([plotHeight, 0]).nice();
    var g = canvas(fig, "histogram", station.id, plotWidth, plotHeight);
    g.selectAll("rect.bar").data(bars).enter().append("rect")
      .attr("class", "bar")
      .attr("x", function (b) { return x(Math.max(b[0], lo)); })
      .attr("width", function (b) { return Math.max(1, x(Math.max(b[1], lo)) - x(Math.max(b[0], lo)) - 1); })
      .attr("y", function (b) { return y(b[2]); })
      .attr("height", function (b) { return plotHeight - y(b[2]); })
      .append("title").text(function (b) { return b[2] + " answers, " + ms(b[0]) + " to " + ms(b[1]) + " ms"; });
    axes(g, x, y, plotHeight, x.tickFormat(5, function (v) { return String(+v.toPrecision(2)); }));
  }

  // The reads without an answer per time bucket, stacked by reason.
  function timeline(parent, station, poll, color) {
    var fig = figure(parent, "timeline", "reads without an answer over the run, by reason");
    var cells = [];
    var last = 0;
    station.outcomes.forEach(function (o) {
      var base = 0;
      last = Math.max(last, o[0]);
      o[2].forEach(function (n, slot) {
        if (n > 0) {
          cells.push({ bucket: o[0], slot: slot, n: n, base: base });
          base += n;
        }
      });
    });
    if (cells.length === 0) {
      empty(fig, "timeline", station.id, "every read was answered");
      return;
    }
    var width = station.width_ms;
    var end = Math.max(poll.run_ms, (last + 1) * width);
    var x = d3.scale.linear().domain([0, end]).range([0, plotWidth]);
    var top = d3.max(cells, function (c) { return c.base + c.n; });
    var y = d3.scale.linear().domain([0, top]).range([plotHeight, 0]).nice();
    var g = canvas(fig, "timeline", station.id, plotWidth, plotHeight);
    g.selectAll("rect.fail").data(cells).enter().append("rect")
      .attr("class", "fail")
      .attr("data-reason", function (c) { return poll.reasons[c.slot]; })
      .attr("x", function (c) { return x(c.bucket * width); })
      .attr("width", Math.max(1, x(width) - x(0) - 0.5))
      .attr("y", function (c) { return y(c.base + c.n); })
      .attr("height", function (c) { return y(c.base) - y(c.base + c.n); })
      .style("fill", function (c) { return color(c.slot); })
      .append("title").text(function (c) {
        return poll.reasons[c.slot] + ": " + c.n + " at " + elapsed(c.bucket * width);
      });
    axes(g, x, y, plotHeight, elapsedUpTo(end));
    var totals = {};
    cells.forEach(function (c) { totals[c.slot] = (totals[c.slot] || 0) + c.n; });
    var legend = fig.append("div").attr("class", "legend");
    Object.keys(totals).forEach(function (slot) {
      var item = legend.append("span");
      item.append("span").style("color", color(+slot)).text("\u25A0 ");
      item.append("span").text(poll.reasons[slot] + " " + totals[slot] + "  ");
    });
  }

  // A tag's values: per bucket the band from minimum to maximum, and the
  // line through the last value of each.
  function course(parent, tag, poll) {
    var fig = figure(parent, "values", tag.link + " / " + tag.name + " (" + tag.tag + ")");
    var lo = Infinity;
    var hi = -Infinity;
    var end = poll.run_ms;
    tag.series.forEach(function (s) {
      s.points.forEach(function (p) {
        lo = Math.min(lo, p[1]);
        hi = Math.max(hi, p[2]);
        end = Math.max(end, (p[0] + 1) * s.width_ms);
      });
    });
    if (!(hi > lo)) {
      lo -= 1;
      hi += 1;
    }
    var x = d3.scale.linear().domain([0, end]).range([0, plotWidth]);
    var y = d3.scale.linear().domain([lo, hi]).range([plotHeight, 0]).nice();
    var g = canvas(fig, "values", tag.id, plotWidth, plotHeight);
    var color = d3.scale.category10();
    tag.series.forEach(function (s, n) {
      var middle = function (p) { return x((p[0] + 0.5) * s.width_ms); };
      var band = d3.svg.area().x(middle).y0(function (p) { return y(p[1]); }).y1(function (p) { return y(p[2]); });
      var line = d3.svg.line().x(middle).y(function (p) { return y(p[3]); });
      g.append("path").datum(s.points).attr("class", "band").attr("data-series", s.value)
        .style("fill", color(n)).attr("d", band);
      g.append("path").datum(s.points).attr("class", "last").attr("data-series", s.value)
        .style("stroke", color(n)).attr("d", line);
      // A line of one point shows nothing: its value as a dot.
      if (s.points.length === 1) {
        g.append("circle").attr("class", "alone").attr("cx", middle(s.points[0])).attr("cy", y(s.points[0][3]))
          .attr("r", 3).style("fill", color(n));
      }
    });
    axes(g, x, y, plotHeight, elapsedUpTo(end));
    if (tag.series.length > 1) {
      var legend = fig.append("div").attr("class", "legend");
      tag.series.forEach(function (s, n) {
        legend.append("span").style("color", color(n)).text("\u25A0 value " + (s.value + 1) + "  ");
      });
    }
  }

  var marks = { data: "ok", exception: "E", undecoded: "?", late: "late", none: "" };

  // Settings down, stations across: what each station did at each setting.
  function matrix(parent, scan) {
    var fig = figure(parent, "matrix", "stations that answered, refused, sent bytes that do not decode or answered late");
    if (scan.stations.length === 0) {
      empty(fig, "matrix", scan.id, "no station answered or sent anything at any setting");
      return;
    }
    var cell = { w: 38, h: 22 };
    var left = 90;
    var width = scan.stations.length * cell.w;
    var height = scan.settings.length * cell.h;
    var svg = fig.append("svg").attr("data-plot", "matrix").attr("data-id", scan.id)
      .attr("width", left + width + 10).attr("height", 24 + height + 4);
    var g = svg.append("g").attr("transform", "translate(" + left + ",24)");
    g.selectAll("text.station").data(scan.stations).enter().append("text").attr("class", "station")
      .attr("x", function (s, i) { return i * cell.w + cell.w / 2; }).attr("y", -8)
      .attr("text-anchor", "middle").text(function (s) { return s; });
    scan.settings.forEach(function (setting, row) {
      g.append("text").attr("class", "setting").attr("x", -6).attr("y", row * cell.h + cell.h / 2 + 4)
        .attr("text-anchor", "end").text(setting.name);
      var cells = g.selectAll("g.row-" + row).data(setting.cells).enter().append("g");
      cells.append("rect")
        .attr("class", function (c) { return "cell state-" + c[0]; })
        .attr("data-state", function (c) { return c[0]; })
        .attr("data-setting", setting.name)
        .attr("data-station", function (c, i) { return scan.stations[i]; })
        .attr("x", function (c, i) { return i * cell.w; }).attr("y", row * cell.h)
        .attr("width", cell.w).attr("height", cell.h)
        .append("title").text(function (c, i) {
          return "station " + scan.stations[i] + " at " + setting.name + ": " + c[0] +
            (c[0] === "exception" ? " " + c[1] : "");
        });
      cells.append("text").attr("x", function (c, i) { return i * cell.w + cell.w / 2; })
        .attr("y", row * cell.h + cell.h / 2 + 4).attr("text-anchor", "middle")
        .text(function (c) { return marks[c[0]] + (c[0] === "exception" ? ("0" + c[1]).slice(-2) : ""); });
    });
    fig.append("p").attr("class", "legend").text(
      "ok: an answer; E02: an exception answer (present); ?: bytes that do not decode; late: the answer came " +
      "after its try" + (scan.silent > 0 ? "; " + scan.silent + " more stations tried sent nothing at any setting" : ""));
  }

  function draw() {
    var data = JSON.parse(document.getElementById("report-data").textContent);
    d3.select("#chart-library").text("d3 " + d3.version);
    data.polls.forEach(function (poll) {
      var color = d3.scale.category10().domain(d3.range(poll.reasons.length));
      var stations = d3.select('[data-plots="stations"][data-section="' + poll.id + '"]');
      poll.stations.forEach(function (station) {
        var box = stations.append("div").attr("class", "station-plots");
        box.append("h4").text(station.link + ", station " + station.station);
        histogram(box, station);
        timeline(box, station, poll, color);
      });
      var values = d3.select('[data-plots="values"][data-section="' + poll.id + '"]');
      if (poll.tags.length === 0) {
        values.append("p").attr("class", "empty").text("no tag read a number");
      }
      poll.tags.forEach(function (tag) { course(values, tag, poll); });
    });
    data.scans.forEach(function (scan) {
      matrix(d3.select('[data-plots="matrix"][data-section="' + scan.id + '"]'), scan);
    });
  }

  document.addEventListener("DOMContentLoaded", function () {
    draw();
    document.body.setAttribute("data-state", "drawn");
  });
})();
