// The viewer page: the model file's data (in #model-data) laid out as the
// game lays it out, with three.js.
//
// Every node is a group whose matrix is the record's twelve values as written
// (the rotation rows, mirrored ones included, and the position), composed
// down the parent chain; a mesh block's positions, normals and texture
// coordinates are in its node's space. File space is left-handed (the
// exporter mirrors x on the way in), so the scene's root mirrors x once more
// to show it in three.js's right-handed space the way the game shows it.
(function () {
  'use strict';

  var startedAt = performance.now();
  var data = JSON.parse(document.getElementById('model-data').textContent);

  var NODE_PLAIN = 0, NODE_MESH = 1, NODE_S = 3, NODE_L = 11, NODE_E = 12;
  // Every table keyed by a name or a value of the file is a Map: a key such
  // as "__proto__" or "constructor" is then a key like any other, never a
  // member that every object has.
  var KIND_COLOURS = new Map([['hardpoint', 0xff8c1a], ['light', 0xffe44d], ['effect', 0xe64dff],
                              ['special', 0x4dd2ff]]);
  var SHADING_NAMES = new Map([[0, 'constant'], [1, 'lambert'], [2, 'phong']]);
  var MODE_NAMES = new Map([[0, '0 (trans_)'], [1, '1 (anim_, in_, default)'], [33, '33']]);
  var TYPE_NAMES = new Map([[NODE_PLAIN, 'plain'], [NODE_MESH, 'mesh'], [NODE_S, 's_'], [NODE_L, 'l_'],
                            [NODE_E, 'e_']]);
  // The images of the textures, by base name.
  var textureImages = new Map();
  data.textures.forEach(function (image) { if (!textureImages.has(image.name)) textureImages.set(image.name, image); });
  // At most this many names in the note on textures without an image.
  var LISTED_MISSING = 20;
  // The fixed nodes of the default tree, which the bone passes look for too:
  // structure, never markers, even without children.
  var STRUCTURE_NAMES = new Set(['scene root', 'root', 'geometry', 'lod0', 'hull0', 'damage', 'vesk', 'sheild',
                                 'sensors', 'target', 'engines', 'crew', 'hardpoints', 'lights']);
  // The ambient light that the materials' ambient colours are lit by.
  var AMBIENT_LEVEL = 0.5;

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

  // -- The node tree ------------------------------------------------------

  var nodes = data.nodes.map(function (record, index) {
    return { index: index, record: record, parent: null, children: [], orphan: '', kind: '', group: null,
             mesh: null, marker: null, label: null, treeEntry: null };
  });
  var byNumber = new Map();
  nodes.forEach(function (n) { if (!byNumber.has(n.record.number)) byNumber.set(n.record.number, n); });
  nodes.forEach(function (n) {
    var p = n.record.parent;
    if (p === 0) return;
    var parent = byNumber.get(p);
    if (!parent) n.orphan = 'parent ' + p + ' is missing';
    else if (parent === n) n.orphan = 'its own parent';
    else n.parent = parent;
  });
  // Cut every cycle of parents once: walk up from each node; meeting a node
  // of the walk in progress closes a cycle.
  (function () {
    var state = new Array(nodes.length).fill(0);
    nodes.forEach(function (start) {
      var path = [];
      var n = start;
      while (n && state[n.index] === 0) {
        state[n.index] = 1;
        path.push(n);
        n = n.parent;
      }
      if (n && state[n.index] === 1) {
        var last = path[path.length - 1];
        last.parent = null;
        last.orphan = 'part of a cycle of parents';
      }
      path.forEach(function (m) { state[m.index] = 2; });
    });
  })();
  var roots = [];
  nodes.forEach(function (n) { (n.parent ? n.parent.children : roots).push(n); });
  nodes.forEach(function (n) {
    var t = n.record.type;
    if (t === NODE_MESH) n.kind = 'mesh';
    else if (t === NODE_S) n.kind = 'hardpoint';
    else if (t === NODE_L) n.kind = 'light';
    else if (t === NODE_E) n.kind = 'effect';
    else if (n.children.length === 0 && !STRUCTURE_NAMES.has(n.record.name)) n.kind = 'special';
    else n.kind = 'group';
  });
  function typeText(n) {
    var t = n.record.type;
    return (TYPE_NAMES.get(t) || 'type ' + t) + (n.kind === 'hardpoint' || n.kind === 'light' || n.kind === 'effect' ||
                                        n.kind === 'special' ? ' · ' + n.kind : '');
  }

  // -- The panel ----------------------------------------------------------

  $('title').textContent = data.title;
  $('source').textContent = data.source;
  var totalVertices = 0, totalTriangles = 0;
  data.meshes.forEach(function (m) { totalVertices += m.vertexCount; totalTriangles += m.triangleCount; });
  $('summary').textContent = data.materials.length + ' materials, ' + nodes.length + ' nodes, ' +
      data.meshes.length + ' meshes, ' + totalVertices + ' vertices, ' + totalTriangles + ' triangles';
  var notes = data.notes.slice();
  if (data.missingTextures.length) {
    var listed = data.missingTextures.slice(0, LISTED_MISSING).join(', ');
    if (data.missingTextures.length > LISTED_MISSING)
      listed += ' and ' + (data.missingTextures.length - LISTED_MISSING) + ' more';
    notes.push('no image beside the model for texture' + (data.missingTextures.length > 1 ? 's ' : ' ') + listed +
               '; shown in the material\u2019s colours');
  }
  notes.forEach(function (text) { $('notes').appendChild(element('li', '', text)); });

  (function buildTree() {
    function entry(n) {
      var li = element('li');
      var span = element('span', 'node');
      span.appendChild(element('span', 'number', String(n.record.number)));
      span.appendChild(document.createTextNode(n.record.name === '' ? '(no name)' : n.record.name));
      span.appendChild(element('span', 'type', typeText(n)));
      if (n.orphan) span.appendChild(element('span', 'orphan', n.orphan));
      if (n.record.comment) span.title = n.record.comment;
      span.dataset.node = String(n.index);
      n.treeEntry = span;
      li.appendChild(span);
      if (n.children.length) {
        var ul = element('ul');
        n.children.forEach(function (c) { ul.appendChild(entry(c)); });
        li.appendChild(ul);
      }
      return li;
    }
    // Deep trees are built without recursion limits mattering in practice:
    // a node table holds at most 65,535 records.
    var fragment = document.createDocumentFragment();
    roots.forEach(function (n) { fragment.appendChild(entry(n)); });
    $('tree').appendChild(fragment);
    $('tree').addEventListener('click', function (event) {
      var span = event.target.closest('.node');
      if (span) select(nodes[Number(span.dataset.node)], true);
    });
  })();

  (function buildMaterialTable() {
    var body = $('materials').querySelector('tbody');
    data.materials.forEach(function (m, i) {
      var row = element('tr');
      var swatches = element('td');
      [['ambient', m.ambient], ['diffuse', m.diffuse], ['specular', m.specular]].forEach(function (c) {
        var s = element('span', 'swatch');
        s.style.background = cssColour(c[1]);
        s.title = c[0] + ' ' + c[1].map(fmt).join(', ');
        swatches.appendChild(s);
      });
      row.appendChild(swatches);
      var name = element('td', '', m.name === '' ? '(no name)' : m.name);
      name.title = 'material ' + i;
      row.appendChild(name);
      row.appendChild(element('td', '', SHADING_NAMES.get(m.shading) || 'code ' + m.shading));
      row.appendChild(element('td', '', MODE_NAMES.get(m.mode) || String(m.mode)));
      row.appendChild(element('td', '', materialFlags(m.name).join(', ')));
      body.appendChild(row);
    });
  })();

  // -- The scene ----------------------------------------------------------

  var view = $('view');
  var canvas = $('canvas');
  var renderer = null;
  try {
    var probe = document.createElement('canvas');
    if (probe.getContext('webgl') || probe.getContext('experimental-webgl'))
      renderer = new THREE.WebGLRenderer({ canvas: canvas, antialias: true, preserveDrawingBuffer: true });
  } catch (e) {
    renderer = null;
  }

  var scene = new THREE.Scene();
  scene.background = new THREE.Color(0x2b323a);
  var world = new THREE.Group();
  world.scale.x = -1;
  scene.add(world);
  var camera = new THREE.PerspectiveCamera(45, 1, 0.01, 1000);
  scene.add(camera);
  var headlight = new THREE.DirectionalLight(0xffffff, 0.5);
  headlight.position.set(-1, 0.5, 0.7);
  camera.add(headlight);
  headlight.target.position.set(0, 0, -1);
  camera.add(headlight.target);
  scene.add(new THREE.HemisphereLight(0xffffff, 0x333340, 0.2));

  nodes.forEach(function (n) {
    var v = n.record.values.map(num);
    var g = new THREE.Group();
    g.name = n.record.name;
    g.matrixAutoUpdate = false;
    // Row vectors times the record's matrix are three.js's column-major
    // elements as they stand.
    g.matrix.fromArray([v[0], v[1], v[2], 0, v[3], v[4], v[5], 0, v[6], v[7], v[8], 0, v[9], v[10], v[11], 1]);
    g.userData.node = n;
    n.group = g;
  });
  nodes.forEach(function (n) { (n.parent ? n.parent.group : world).add(n.group); });

  var textures = new Map();
  var pendingTextures = 0;
  function textureFor(baseName) {
    if (!baseName || !textureImages.has(baseName)) return null;
    if (textures.has(baseName)) return textures.get(baseName);
    var image = textureImages.get(baseName);
    var texture = null;
    try {
      if (image.mediaType) {
        ++pendingTextures;
        texture = new THREE.TextureLoader().load('data:' + image.mediaType + ';base64,' + image.data,
            function () { --pendingTextures; render(); maybeReady(); },
            undefined,
            function () { --pendingTextures; addNote(image.file + ': the browser cannot read this image'); maybeReady(); });
      } else {
        texture = new THREE.Texture(new THREE.TGALoader().parse(decode(image.data, Uint8Array).buffer));
        texture.needsUpdate = true;
      }
      // Texture coordinates count v from the image's top row.
      texture.flipY = false;
      texture.wrapS = texture.wrapT = THREE.RepeatWrapping;
    } catch (e) {
      addNote(image.file + ': ' + e.message);
      texture = null;
    }
    textures.set(baseName, texture);
    return texture;
  }

  var materialCache = new Map();
  function materialFor(meshData) {
    var key = meshData.materialIndex + '/' + meshData.diffuseTexture;
    if (materialCache.has(key)) return materialCache.get(key);
    var m = data.materials[meshData.materialIndex];
    var params = { side: THREE.DoubleSide };
    var map = textureFor(meshData.diffuseTexture);
    if (map) params.map = map;
    var material;
    if (!m) {
      params.color = new THREE.Color(0x9aa4ae);
      material = new THREE.MeshLambertMaterial(params);
    } else if (m.shading === 0) {
      params.color = colourOf(m.diffuse);
      material = new THREE.MeshBasicMaterial(params);
    } else {
      params.color = colourOf(m.diffuse);
      params.emissive = colourOf(m.ambient).multiplyScalar(AMBIENT_LEVEL);
      if (m.shading === 1) {
        material = new THREE.MeshLambertMaterial(params);
      } else {
        params.specular = colourOf(m.specular);
        params.shininess = 10;
        material = new THREE.MeshPhongMaterial(params);
      }
    }
    if (m && m.mode === 0) {
      material.transparent = true;
      material.opacity = 0.55;
      material.depthWrite = false;
    }
    materialCache.set(key, material);
    return material;
  }

  var meshObjects = [];
  var meshRows = [];
  nodes.forEach(function (n) {
    if (n.record.type !== NODE_MESH || n.record.mesh === undefined || n.record.mesh < 0) return;
    var m = data.meshes[n.record.mesh];
    var geometry = new THREE.BufferGeometry();
    var positions = decode(m.positions, Float32Array);
    geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
    geometry.setAttribute('normal', new THREE.BufferAttribute(decode(m.normals, Float32Array), 3));
    geometry.setAttribute('uv', new THREE.BufferAttribute(decode(m.uvs, Float32Array), 2));
    // The file keeps the modelling host's corner order while its x axis is
    // mirrored, so a triangle's front is clockwise in file space: turned
    // around here, three.js finds fronts where the game does.
    var corners = decode(m.triangles, Uint16Array);
    for (var c = 0; c + 2 < corners.length; c += 3) {
      var first = corners[c + 1];
      corners[c + 1] = corners[c + 2];
      corners[c + 2] = first;
    }
    geometry.setIndex(new THREE.BufferAttribute(corners, 1));
    geometry.computeBoundingBox();
    geometry.computeBoundingSphere();
    var object = new THREE.Mesh(geometry, materialFor(m));
    object.userData.node = n;
    if (positions.length > 0) n.group.add(object);
    n.mesh = { data: m, object: object, normals: null };
    meshObjects.push(object);
  });

  world.updateMatrixWorld(true);
  var modelBox = new THREE.Box3();
  meshObjects.forEach(function (o) { if (o.parent) modelBox.expandByObject(o); });
  var meshBox = modelBox.clone();
  nodes.forEach(function (n) {
    if (n.kind !== 'group' && n.kind !== 'mesh')
      modelBox.expandByPoint(new THREE.Vector3().setFromMatrixPosition(n.group.matrixWorld));
  });
  if (modelBox.isEmpty()) modelBox.set(new THREE.Vector3(-1, -1, -1), new THREE.Vector3(1, 1, 1));
  var modelRadius = Math.max(modelBox.getBoundingSphere(new THREE.Sphere()).radius, 1e-3);

  // Markers: one shape per kind, drawn over the model, with a short line
  // along the node's own z axis to show which way it faces.
  var markerSize = modelRadius * 0.025;
  var markerShapes = new Map([
    ['hardpoint', new THREE.OctahedronBufferGeometry(markerSize)],
    ['light', new THREE.SphereBufferGeometry(markerSize * 0.8, 12, 8)],
    ['effect', new THREE.TetrahedronBufferGeometry(markerSize * 1.1)],
    ['special', new THREE.BoxBufferGeometry(markerSize * 1.2, markerSize * 1.2, markerSize * 1.2)]
  ]);
  var facingLine = new THREE.BufferGeometry();
  facingLine.setAttribute('position', new THREE.BufferAttribute(new Float32Array([0, 0, 0, 0, 0, markerSize * 3]), 3));
  var markers = [];
  nodes.forEach(function (n) {
    var shape = markerShapes.get(n.kind);
    if (!shape) return;
    var colour = KIND_COLOURS.get(n.kind);
    var marker = new THREE.Mesh(shape, new THREE.MeshBasicMaterial(
        { color: colour, depthTest: false, transparent: true, opacity: 0.9 }));
    marker.renderOrder = 10;
    marker.userData.node = n;
    var line = new THREE.Line(facingLine, new THREE.LineBasicMaterial({ color: colour, depthTest: false }));
    line.renderOrder = 10;
    n.group.add(marker);
    n.group.add(line);
    n.marker = marker;
    markers.push(n);
    var label = element('div', 'label', n.record.name);
    label.style.borderLeft = '3px solid #' + colour.toString(16).padStart(6, '0');
    $('label-layer').appendChild(label);
    n.label = label;
  });

  (function buildMeshTable() {
    var body = $('meshes').querySelector('tbody');
    nodes.forEach(function (n) {
      if (!n.mesh) return;
      var m = n.mesh.data;
      var row = element('tr');
      var name = element('td', 'mesh-name', n.record.name);
      row.appendChild(name);
      row.appendChild(element('td', 'vertices', String(m.vertexCount)));
      row.appendChild(element('td', 'triangles', String(m.triangleCount)));
      row.appendChild(element('td', '', String(m.format)));
      row.addEventListener('click', function () { select(n, true); });
      body.appendChild(row);
      var detail = element('tr');
      var cell = element('td', 'detail');
      cell.colSpan = 4;
      var box = n.mesh.object.geometry.boundingBox;
      cell.textContent = 'material ' + (m.material === '' ? '(none)' : m.material) +
          (m.diffuseTexture ? ', texture ' + m.diffuseTexture + (textureImages.has(m.diffuseTexture) ? '' : ' (no image)') : '') +
          '; bounds ' + (m.vertexCount ? fmtVector(box.min) + ' to ' + fmtVector(box.max) : 'none');
      detail.appendChild(cell);
      body.appendChild(detail);
      meshRows.push(row);
    });
  })();

  // -- Camera, drawing, picking -------------------------------------------

  var controls = null;
  var selected = null;
  var selectionBox = null;
  var readyScheduled = false;

  function addNote(text) { $('notes').appendChild(element('li', '', text)); }

  function resize() {
    if (!renderer) return;
    var w = Math.max(1, view.clientWidth), h = Math.max(1, view.clientHeight);
    renderer.setSize(w, h, false);
    camera.aspect = w / h;
    camera.updateProjectionMatrix();
    render();
  }

  function frame(box, direction) {
    var sphere = box.getBoundingSphere(new THREE.Sphere());
    var radius = Math.max(sphere.radius, modelRadius * 0.05);
    var distance = radius / Math.sin(camera.fov / 2 * Math.PI / 180) * 1.1;
    var dir = direction ? direction.clone().normalize()
                        : camera.position.clone().sub(controls.target).normalize();
    if (!isFinite(dir.x) || dir.lengthSq() === 0) dir.set(0.6, 0.5, 0.8).normalize();
    camera.near = distance / 100;
    camera.far = distance * 100 + modelRadius * 4;
    camera.position.copy(sphere.center).addScaledVector(dir, distance);
    camera.updateProjectionMatrix();
    controls.target.copy(sphere.center);
    controls.update();
    render();
  }

  function nodeBox(n) {
    var box = new THREE.Box3();
    n.group.updateMatrixWorld(true);
    n.group.traverse(function (o) {
      if (o.isMesh && !o.userData.normalLines && o.geometry.attributes.position.count > 0 && o !== o.userData.node.marker)
        box.expandByObject(o);
    });
    if (box.isEmpty()) {
      var p = new THREE.Vector3().setFromMatrixPosition(n.group.matrixWorld);
      box.setFromCenterAndSize(p, new THREE.Vector3(1, 1, 1).multiplyScalar(modelRadius * 0.4));
    }
    return box;
  }

  var labelPoint = new THREE.Vector3();
  function updateLabels() {
    var show = $('labels').checked;
    var w = view.clientWidth, h = view.clientHeight;
    markers.forEach(function (n) {
      labelPoint.setFromMatrixPosition(n.group.matrixWorld).project(camera);
      var visible = show && labelPoint.z > -1 && labelPoint.z < 1;
      n.label.hidden = !visible;
      if (visible) {
        n.label.style.left = ((labelPoint.x + 1) / 2 * w).toFixed(1) + 'px';
        n.label.style.top = ((1 - labelPoint.y) / 2 * h).toFixed(1) + 'px';
      }
    });
  }

  var renderQueued = false;
  function render() {
    if (!renderer || renderQueued) return;
    renderQueued = true;
    requestAnimationFrame(function () {
      renderQueued = false;
      if (selectionBox) selectionBox.update();
      renderer.render(scene, camera);
      updateLabels();
    });
  }

  // Where the node's origin is on the page, in CSS pixels.
  function screenPoint(n) {
    var p = new THREE.Vector3().setFromMatrixPosition(n.group.matrixWorld).project(camera);
    var r = canvas.getBoundingClientRect();
    return { x: r.left + (p.x + 1) / 2 * r.width, y: r.top + (1 - p.y) / 2 * r.height, inView: p.z > -1 && p.z < 1 };
  }

  // The marker nearest to the pointer within 12 pixels, else the mesh under it.
  var raycaster = new THREE.Raycaster();
  function pick(clientX, clientY) {
    var best = null, bestDistance = 12;
    markers.forEach(function (n) {
      var s = screenPoint(n);
      var d = Math.hypot(s.x - clientX, s.y - clientY);
      if (s.inView && d <= bestDistance) { best = n; bestDistance = d; }
    });
    if (best) return best;
    var r = canvas.getBoundingClientRect();
    var ndc = new THREE.Vector2((clientX - r.left) / r.width * 2 - 1, -((clientY - r.top) / r.height) * 2 + 1);
    raycaster.setFromCamera(ndc, camera);
    var hits = raycaster.intersectObjects(meshObjects.filter(function (o) { return o.parent; }), false);
    return hits.length ? hits[0].object.userData.node : null;
  }

  function describe(n) {
    var lines = [(n.record.name === '' ? '(no name)' : n.record.name) + ' \u2014 ' + typeText(n) +
                 ', node ' + n.record.number];
    if (n.mesh) lines.push(n.mesh.data.vertexCount + ' vertices, ' + n.mesh.data.triangleCount + ' triangles, material ' +
                           (n.mesh.data.material || '(none)'));
    return lines;
  }

  function showTooltip(n, clientX, clientY) {
    var tip = $('tooltip');
    if (!n) { tip.hidden = true; return; }
    tip.textContent = '';
    describe(n).forEach(function (line, i) { if (i) tip.appendChild(document.createTextNode('\n')); tip.appendChild(document.createTextNode(line)); });
    if (n.record.type === NODE_S) {
      tip.appendChild(document.createTextNode('\n'));
      tip.appendChild(element('span', 'comment', n.record.comment ? n.record.comment : '(no comment)'));
    }
    var r = view.getBoundingClientRect();
    tip.hidden = false;
    var x = Math.min(clientX - r.left + 14, r.width - tip.offsetWidth - 4);
    var y = Math.min(clientY - r.top + 14, r.height - tip.offsetHeight - 4);
    tip.style.left = Math.max(0, x) + 'px';
    tip.style.top = Math.max(0, y) + 'px';
    tip.dataset.node = String(n.index);
  }

  function select(n, frameIt) {
    if (selected && selected.treeEntry) selected.treeEntry.classList.remove('selected');
    selected = n;
    if (selectionBox) { scene.remove(selectionBox); selectionBox.geometry.dispose(); selectionBox = null; }
    if (!n) { $('selection').hidden = true; render(); return; }
    n.treeEntry.classList.add('selected');
    n.treeEntry.scrollIntoView({ block: 'nearest' });
    var details = $('selection-details');
    details.textContent = '';
    function add(term, value) { details.appendChild(element('dt', '', term)); details.appendChild(element('dd', '', value)); }
    var v = n.record.values.map(num);
    var world = new THREE.Vector3().setFromMatrixPosition(n.group.matrixWorld);
    add('name', n.record.name === '' ? '(no name)' : n.record.name);
    add('node', String(n.record.number) + ' (record ' + (n.index + 1) + ' of ' + nodes.length + ')');
    add('type', n.record.type + ' \u00b7 ' + typeText(n));
    add('parent', n.record.parent === 0 ? 'none' : n.record.parent + (n.parent ? ' ' + n.parent.record.name : '') +
        (n.orphan ? ' (' + n.orphan + ')' : ''));
    add('position', '(' + fmt(v[9]) + ', ' + fmt(v[10]) + ', ' + fmt(v[11]) + ')');
    add('in the model', fmtVector(world));
    add('rotation rows', [0, 3, 6].map(function (i) { return fmt(v[i]) + ' ' + fmt(v[i + 1]) + ' ' + fmt(v[i + 2]); }).join(' / '));
    var det = new THREE.Matrix3().setFromMatrix4(n.group.matrix).determinant();
    if (det < 0) add('mirrored', 'yes (determinant ' + fmt(det) + ')');
    if (n.record.type === NODE_S) add('comment', n.record.comment || '(none)');
    if (n.mesh) {
      var m = n.mesh.data, box = n.mesh.object.geometry.boundingBox;
      add('vertices', String(m.vertexCount));
      add('triangles', String(m.triangleCount));
      add('format', String(m.format) + (m.format === 18 ? ' (bump)' : ''));
      add('material', m.material || '(none)');
      add('textures', [m.diffuseTexture, m.bumpTexture, m.specularTexture, m.glowTexture].filter(Boolean).join(', ') || '(none)');
      add('bounds', m.vertexCount ? fmtVector(box.min) + ' to ' + fmtVector(box.max) : 'none');
      add('bounds field', m.boundsField.map(fmt).join(' '));
    }
    $('selection').hidden = false;
    if (renderer) {
      selectionBox = new THREE.BoxHelper(n.group, 0xffffff);
      selectionBox.material.depthTest = false;
      selectionBox.renderOrder = 11;
      scene.add(selectionBox);
      if (frameIt) frame(nodeBox(n));
      render();
    }
  }

  function maybeReady() {
    if (pendingTextures > 0 || readyScheduled) return;
    readyScheduled = true;
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        api.loadMilliseconds = performance.now();
        api.setupMilliseconds = performance.now() - startedAt;
        api.ready = true;
        document.documentElement.dataset.ready = 'true';
      });
    });
  }

  // The page's state for scripts (the tests drive it this way).
  var api = window.y3dViewer = {
    ready: false,
    webgl: !!renderer,
    nodeCount: nodes.length,
    screenPoint: function (number) {
      var n = byNumber.get(number);
      return n ? screenPoint(n) : null;
    },
    // The page rectangle that the meshes cover, in CSS pixels.
    modelScreenRect: function () {
      var box = meshBox.isEmpty() ? modelBox : meshBox;
      var r = canvas.getBoundingClientRect();
      var left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
      for (var i = 0; i < 8; ++i) {
        var p = new THREE.Vector3(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                                  i & 4 ? box.max.z : box.min.z).project(camera);
        var x = r.left + (p.x + 1) / 2 * r.width, y = r.top + (1 - p.y) / 2 * r.height;
        left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
      }
      return { left: Math.max(r.left, left), top: Math.max(r.top, top), right: Math.min(r.right, right),
               bottom: Math.min(r.bottom, bottom) };
    },
    select: function (number) { var n = byNumber.get(number); select(n || null, true); }
  };

  if (!renderer) {
    var message = $('message');
    message.textContent = 'This browser gives the page no WebGL, so the model cannot be drawn. ' +
                          'The node tree and the tables on the left show everything the file holds.';
    message.hidden = false;
    maybeReady();
    return;
  }

  renderer.setPixelRatio(window.devicePixelRatio || 1);
  controls = new THREE.OrbitControls(camera, canvas);
  controls.screenSpacePanning = true;
  controls.keyPanSpeed = 20;
  controls.addEventListener('change', function () { showTooltip(null); render(); });
  window.addEventListener('resize', resize);
  resize();
  frame(modelBox, new THREE.Vector3(-0.8, 0.9, 0.55));

  $('wireframe').addEventListener('change', function () {
    materialCache.forEach(function (material) { material.wireframe = $('wireframe').checked; });
    render();
  });
  $('normals').addEventListener('change', function () {
    var show = $('normals').checked;
    var length = modelRadius * 0.04;
    nodes.forEach(function (n) {
      if (!n.mesh || !n.mesh.object.parent) return;
      if (!n.mesh.normals && show) {
        var p = n.mesh.object.geometry.attributes.position.array;
        var q = n.mesh.object.geometry.attributes.normal.array;
        var lines = new Float32Array(p.length * 2);
        for (var i = 0; i < p.length; i += 3) {
          lines[2 * i] = p[i]; lines[2 * i + 1] = p[i + 1]; lines[2 * i + 2] = p[i + 2];
          lines[2 * i + 3] = p[i] + q[i] * length;
          lines[2 * i + 4] = p[i + 1] + q[i + 1] * length;
          lines[2 * i + 5] = p[i + 2] + q[i + 2] * length;
        }
        var geometry = new THREE.BufferGeometry();
        geometry.setAttribute('position', new THREE.BufferAttribute(lines, 3));
        var segments = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({ color: 0x7cf2a0 }));
        segments.userData.normalLines = true;
        n.group.add(segments);
        n.mesh.normals = segments;
      }
      if (n.mesh.normals) n.mesh.normals.visible = show;
    });
    render();
  });
  $('labels').addEventListener('change', render);
  $('frame-all').addEventListener('click', function () { frame(modelBox); });

  var hoverQueued = false, lastPointer = null;
  canvas.addEventListener('pointermove', function (event) {
    lastPointer = { x: event.clientX, y: event.clientY };
    if (hoverQueued) return;
    hoverQueued = true;
    requestAnimationFrame(function () {
      hoverQueued = false;
      if (lastPointer) showTooltip(pick(lastPointer.x, lastPointer.y), lastPointer.x, lastPointer.y);
    });
  });
  canvas.addEventListener('pointerleave', function () { lastPointer = null; showTooltip(null); });
  var downAt = null;
  canvas.addEventListener('pointerdown', function (event) { downAt = { x: event.clientX, y: event.clientY }; });
  canvas.addEventListener('pointerup', function (event) {
    if (!downAt || event.button !== 0) return;
    if (Math.hypot(event.clientX - downAt.x, event.clientY - downAt.y) < 4) {
      var n = pick(event.clientX, event.clientY);
      if (n) select(n, true);
    }
    downAt = null;
  });

  maybeReady();
})();
