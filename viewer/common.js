// The viewer page's shared helpers and the conventions it shows the nodes by.
// The page's scripts are bundled into it in this order: common.js, scene.js,
// markers.js, panels.js, viewer.js (viewer/ViewerPage.cpp); each adds its part
// to Y3dPage, and viewer.js puts them together.
var Y3dPage = (function () {
  'use strict';

  function $(id) { return document.getElementById(id); }
  function element(tag, className, text) {
    var e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function num(v) { return typeof v === 'number' && isFinite(v) ? v : 0; }
  function fmt(v) { return String(Number(num(v).toPrecision(6))); }
  function fmtVector(v) { return '(' + fmt(v.x) + ', ' + fmt(v.y) + ', ' + fmt(v.z) + ')'; }
  function decode(base64, Type) {
    var text = atob(base64);
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return new Type(bytes.buffer);
  }
  function colourOf(rgb) {
    return new THREE.Color(num(rgb[0]), num(rgb[1]), num(rgb[2]));
  }
  function cssColour(rgb) {
    function c(v) { return Math.round(Math.min(1, Math.max(0, num(v))) * 255); }
    return 'rgb(' + c(rgb[0]) + ',' + c(rgb[1]) + ',' + c(rgb[2]) + ')';
  }
  function materialFlags(name) {
    var flags = [];
    if (name.indexOf('!b') >= 0) flags.push('bump');
    if (name.indexOf('!s') >= 0) flags.push('spec');
    if (name.indexOf('!g') >= 0) flags.push('glow');
    return flags;
  }

  // The conventions as the page's data carries them (export/FileFormat.h's
  // node kinds, bone passes and fixed tree), as Maps and Sets: a key such as
  // "__proto__" or "constructor" is then a key like any other, never a member
  // that every object has.
  function conventions(data) {
    var c = data.conventions;
    var kinds = new Map();
    c.nodeKinds.forEach(function (kind) { kinds.set(kind.code, kind); });
    // The fixed nodes of the default tree and the names the bone passes look
    // for: structure, never markers, even without children.
    var structure = new Set(c.defaultTree);
    c.passes.forEach(function (pass) {
      if (pass.group !== null) structure.add(pass.group);
      pass.names.forEach(function (name) { structure.add(name); });
    });
    return {
      kinds: kinds,
      pointKinds: c.nodeKinds.filter(function (kind) { return kind.point; }),
      structureNames: structure,
      // Whether a record's kind has a comment after it.
      hasComment: function (type) { var k = kinds.get(type); return !!k && k.follows === 'comment'; }
    };
  }

  // The node's type in words: a kind that gives a point by its prefix
  // ("s_"), any other by its name ("mesh"), and what the page takes it for.
  function typeText(n) {
    var t = n.record.type;
    var kind = n.kindInfo;
    var word = kind ? (kind.point ? kind.prefix + '_' : kind.name) : 'type ' + t;
    return word + (n.kind !== 'mesh' && n.kind !== 'group' ? ' \u00b7 ' + n.kind : '');
  }

  return { $: $, element: element, num: num, fmt: fmt, fmtVector: fmtVector, decode: decode, colourOf: colourOf,
           cssColour: cssColour, materialFlags: materialFlags, conventions: conventions, typeText: typeText };
})();
