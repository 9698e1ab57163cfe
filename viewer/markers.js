// The viewer page's markers: one shape and colour per kind of point (the
// node kinds the page's data marks as points) and for special nodes, drawn
// over the model, with a short line along the node's own z axis to show
// which way it faces, and a label on the page.
(function (page) {
  'use strict';

  // The colours and shapes of the kinds the page knows by their labels; a
  // kind it does not know takes the next colour of SPARE_COLOURS and a sphere.
  var KIND_COLOURS = new Map([['hardpoint', 0xff8c1a], ['light', 0xffe44d], ['effect', 0xe64dff],
                              ['special', 0x4dd2ff]]);
  var SPARE_COLOURS = [0x66ff99, 0xff6680, 0x9999ff, 0xcccc66];

  page.kindColour = function (label) {
    if (!KIND_COLOURS.has(label)) KIND_COLOURS.set(label, SPARE_COLOURS[(KIND_COLOURS.size - 4) % SPARE_COLOURS.length]);
    return KIND_COLOURS.get(label);
  };

  function shapes(size, conv) {
    var map = new Map([
      ['hardpoint', new THREE.OctahedronBufferGeometry(size)],
      ['light', new THREE.SphereBufferGeometry(size * 0.8, 12, 8)],
      ['effect', new THREE.TetrahedronBufferGeometry(size * 1.1)],
      ['special', new THREE.BoxBufferGeometry(size * 1.2, size * 1.2, size * 1.2)]
    ]);
    conv.pointKinds.forEach(function (kind) {
      if (!map.has(kind.label)) map.set(kind.label, new THREE.IcosahedronBufferGeometry(size));
    });
    return map;
  }

  // The marked nodes, each with its marker and label.
  page.addMarkers = function (nodes, modelRadius, conv, labelLayer) {
    var markerSize = modelRadius * 0.025;
    var markerShapes = shapes(markerSize, conv);
    var facingLine = new THREE.BufferGeometry();
    facingLine.setAttribute('position', new THREE.BufferAttribute(new Float32Array([0, 0, 0, 0, 0, markerSize * 3]), 3));
    var markers = [];
    nodes.forEach(function (n) {
      var shape = markerShapes.get(n.kind);
      if (!shape) return;
      var colour = page.kindColour(n.kind);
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
      var label = page.element('div', 'label', n.record.name);
      label.style.borderLeft = '3px solid #' + colour.toString(16).padStart(6, '0');
      labelLayer.appendChild(label);
      n.label = label;
    });
    return markers;
  };

  // The labels where their nodes are on the page, hidden when asked or
  // behind the camera.
  var labelPoint = new THREE.Vector3();
  page.placeLabels = function (markers, camera, width, height, show) {
    markers.forEach(function (n) {
      labelPoint.setFromMatrixPosition(n.group.matrixWorld).project(camera);
      var visible = show && labelPoint.z > -1 && labelPoint.z < 1;
      n.label.hidden = !visible;
      if (visible) {
        n.label.style.left = ((labelPoint.x + 1) / 2 * width).toFixed(1) + 'px';
        n.label.style.top = ((1 - labelPoint.y) / 2 * height).toFixed(1) + 'px';
      }
    });
  };
})(Y3dPage);
