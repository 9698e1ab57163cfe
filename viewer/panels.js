// The viewer page's panels: the summary and notes, the node tree, the tables
// of materials and meshes, the legend of the markers, the tooltip's lines and
// the details of the selected node.
(function (page) {
  'use strict';

  var $ = page.$, element = page.element, fmt = page.fmt, fmtVector = page.fmtVector, num = page.num;

  var SHADING_NAMES = new Map([[0, 'constant'], [1, 'lambert'], [2, 'phong']]);
  var MODE_NAMES = new Map([[0, '0 (trans_)'], [1, '1 (anim_, in_, default)'], [33, '33']]);
  // At most this many names in the note on textures without an image.
  var LISTED_MISSING = 20;

  function shownName(name) { return name === '' ? '(no name)' : name; }

  page.summary = function (data, nodes) {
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
    notes.forEach(page.addNote);
  };

  page.addNote = function (text) { $('notes').appendChild(element('li', '', text)); };

  // The node tree; a click on an entry selects its node.
  page.nodeTreePanel = function (tree, onSelect) {
    function entry(n) {
      var li = element('li');
      var span = element('span', 'node');
      span.appendChild(element('span', 'number', String(n.record.number)));
      span.appendChild(document.createTextNode(shownName(n.record.name)));
      span.appendChild(element('span', 'type', page.typeText(n)));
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
    tree.roots.forEach(function (n) { fragment.appendChild(entry(n)); });
    $('tree').appendChild(fragment);
    $('tree').addEventListener('click', function (event) {
      var span = event.target.closest('.node');
      if (span) onSelect(tree.nodes[Number(span.dataset.node)]);
    });
  };

  page.materialTable = function (data) {
    var body = $('materials').querySelector('tbody');
    data.materials.forEach(function (m, i) {
      var row = element('tr');
      var swatches = element('td');
      [['ambient', m.ambient], ['diffuse', m.diffuse], ['specular', m.specular]].forEach(function (c) {
        var s = element('span', 'swatch');
        s.style.background = page.cssColour(c[1]);
        s.title = c[0] + ' ' + c[1].map(fmt).join(', ');
        swatches.appendChild(s);
      });
      row.appendChild(swatches);
      var name = element('td', '', shownName(m.name));
      name.title = 'material ' + i;
      row.appendChild(name);
      row.appendChild(element('td', '', SHADING_NAMES.get(m.shading) || 'code ' + m.shading));
      row.appendChild(element('td', '', MODE_NAMES.get(m.mode) || String(m.mode)));
      row.appendChild(element('td', '', page.materialFlags(m.name).join(', ')));
      body.appendChild(row);
    });
  };

  // The mesh table; a click on a row selects its node.
  page.meshTable = function (nodes, textureImages, onSelect) {
    var body = $('meshes').querySelector('tbody');
    nodes.forEach(function (n) {
      if (!n.mesh) return;
      var m = n.mesh.data;
      var row = element('tr');
      row.appendChild(element('td', 'mesh-name', n.record.name));
      row.appendChild(element('td', 'vertices', String(m.vertexCount)));
      row.appendChild(element('td', 'triangles', String(m.triangleCount)));
      row.appendChild(element('td', '', String(m.format)));
      row.addEventListener('click', function () { onSelect(n); });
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
    });
  };

  // The legend of the markers: one line per kind of point, from the
  // conventions, then the special nodes.
  page.legend = function (conv) {
    var list = $('legend').querySelector('ul');
    function line(label, text) {
      var li = element('li');
      var swatch = element('span', 'swatch');
      swatch.style.background = '#' + page.kindColour(label).toString(16).padStart(6, '0');
      li.appendChild(swatch);
      li.appendChild(document.createTextNode(' ' + text));
      list.appendChild(li);
    }
    conv.pointKinds.forEach(function (kind) {
      line(kind.label, kind.label + ' (' + kind.prefix + '_ node' + (kind.follows === 'comment' ? ', comment on hover' : '') + ')');
    });
    line('special', 'special node (any other node without children)');
  };

  page.describe = function (n) {
    var lines = [shownName(n.record.name) + ' \u2014 ' + page.typeText(n) + ', node ' + n.record.number];
    if (n.mesh) lines.push(n.mesh.data.vertexCount + ' vertices, ' + n.mesh.data.triangleCount + ' triangles, material ' +
                           (n.mesh.data.material || '(none)'));
    return lines;
  };

  // The panel of the selected node.
  page.selectionDetails = function (n, nodes, conv) {
    var details = $('selection-details');
    details.textContent = '';
    function add(term, value) { details.appendChild(element('dt', '', term)); details.appendChild(element('dd', '', value)); }
    var v = n.record.values.map(num);
    var world = new THREE.Vector3().setFromMatrixPosition(n.group.matrixWorld);
    add('name', shownName(n.record.name));
    add('node', String(n.record.number) + ' (record ' + (n.index + 1) + ' of ' + nodes.length + ')');
    add('type', n.record.type + ' \u00b7 ' + page.typeText(n));
    add('parent', n.record.parent === 0 ? 'none' : n.record.parent + (n.parent ? ' ' + n.parent.record.name : '') +
        (n.orphan ? ' (' + n.orphan + ')' : ''));
    add('position', '(' + fmt(v[9]) + ', ' + fmt(v[10]) + ', ' + fmt(v[11]) + ')');
    add('in the model', fmtVector(world));
    add('rotation rows', [0, 3, 6].map(function (i) { return fmt(v[i]) + ' ' + fmt(v[i + 1]) + ' ' + fmt(v[i + 2]); }).join(' / '));
    var det = new THREE.Matrix3().setFromMatrix4(n.group.matrix).determinant();
    if (det < 0) add('mirrored', 'yes (determinant ' + fmt(det) + ')');
    if (conv.hasComment(n.record.type)) add('comment', n.record.comment || '(none)');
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
  };
})(Y3dPage);
