// The viewer page: the model file's data (in #model-data) laid out as the
// game lays it out, with three.js. The parts are in common.js (helpers and
// the conventions the page's data carries), scene.js (the node tree and the
// scene), markers.js and panels.js; this script puts them together and
// handles the camera, drawing, picking and selection.
(function (page) {
  'use strict';

  var startedAt = performance.now();
  var data = JSON.parse(document.getElementById('model-data').textContent);
  var $ = page.$, element = page.element;
  var conv = page.conventions(data);

  // The images of the textures, by base name.
  var textureImages = new Map();
  data.textures.forEach(function (image) { if (!textureImages.has(image.name)) textureImages.set(image.name, image); });

  var tree = page.nodeTree(data, conv);
  var nodes = tree.nodes, byNumber = tree.byNumber;

  page.summary(data, nodes);
  page.nodeTreePanel(tree, function (n) { select(n, true); });
  page.materialTable(data);
  page.legend(conv);

  var view = $('view');
  var canvas = $('canvas');
  var made = page.createScene(canvas);
  var renderer = made.renderer, scene = made.scene, camera = made.camera;
  page.addNodeGroups(nodes, made.world);
  var materials = page.materials(data, textureImages, { render: render, addNote: page.addNote, loaded: maybeReady });
  var meshObjects = page.addMeshes(data, nodes, materials);
  var bounds = page.modelBounds(nodes, made.world, meshObjects);
  var modelBox = bounds.modelBox, meshBox = bounds.meshBox, modelRadius = bounds.modelRadius;
  var markers = page.addMarkers(nodes, modelRadius, conv, $('label-layer'));
  page.meshTable(nodes, textureImages, function (n) { select(n, true); });

  // -- Camera, drawing, picking -------------------------------------------

  var controls = null;
  var selected = null;
  var selectionBox = null;
  var readyScheduled = false;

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

  var renderQueued = false;
  function render() {
    if (!renderer || renderQueued) return;
    renderQueued = true;
    requestAnimationFrame(function () {
      renderQueued = false;
      if (selectionBox) selectionBox.update();
      renderer.render(scene, camera);
      page.placeLabels(markers, camera, view.clientWidth, view.clientHeight, $('labels').checked);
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

  function showTooltip(n, clientX, clientY) {
    var tip = $('tooltip');
    if (!n) { tip.hidden = true; return; }
    tip.textContent = '';
    page.describe(n).forEach(function (line, i) { if (i) tip.appendChild(document.createTextNode('\n')); tip.appendChild(document.createTextNode(line)); });
    if (conv.hasComment(n.record.type)) {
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
    page.selectionDetails(n, nodes, conv);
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
    if (materials.pending() > 0 || readyScheduled) return;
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

  // The tools, the pointer and the camera's controls.
  function listen() {
    controls = new THREE.OrbitControls(camera, canvas);
    controls.screenSpacePanning = true;
    controls.keyPanSpeed = 20;
    controls.addEventListener('change', function () { showTooltip(null); render(); });
    window.addEventListener('resize', resize);

    $('wireframe').addEventListener('change', function () {
      materials.all.forEach(function (material) { material.wireframe = $('wireframe').checked; });
      render();
    });
    $('normals').addEventListener('change', function () {
      page.showNormals(nodes, $('normals').checked, modelRadius * 0.04);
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
  }

  if (!renderer) {
    var message = $('message');
    message.textContent = 'This browser gives the page no WebGL, so the model cannot be drawn. ' +
                          'The node tree and the tables on the left show everything the file holds.';
    message.hidden = false;
    maybeReady();
    return;
  }

  renderer.setPixelRatio(window.devicePixelRatio || 1);
  listen();
  resize();
  frame(modelBox, new THREE.Vector3(-0.8, 0.9, 0.55));
  maybeReady();
})(Y3dPage);
