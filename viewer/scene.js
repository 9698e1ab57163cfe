// The viewer page's scene: the node tree of the records, and the three.js
// scene that lays it out as the game does.
//
// Every node is a group whose matrix is the record's twelve values as written
// (the rotation rows, mirrored ones included, and the position), composed
// down the parent chain; a mesh block's positions, normals and texture
// coordinates are in its node's space. File space is left-handed (the
// exporter mirrors x on the way in), so the scene's root mirrors x once more
// to show it in three.js's right-handed space the way the game shows it.
(function (page) {
  'use strict';

  var num = page.num, decode = page.decode, colourOf = page.colourOf;

  // The ambient light that the materials' ambient colours are lit by.
  var AMBIENT_LEVEL = 0.5;

  // The records as a tree: parents by number, the first record of a number
  // taken; what has no parent to hang under is a root, marked why.
  page.nodeTree = function (data, conv) {
    var nodes = data.nodes.map(function (record, index) {
      return { index: index, record: record, parent: null, children: [], orphan: '', kind: '', kindInfo: null,
               group: null, mesh: null, marker: null, label: null, treeEntry: null };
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
    // of the walk in progress closes a cycle. The same walk as the C++ one
    // (ForEachParentCycle in reader/ParentGraph.h), which `y3d check` and
    // `y3d dump` tell the cycles by.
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
    var roots = [];
    nodes.forEach(function (n) { (n.parent ? n.parent.children : roots).push(n); });
    // What the page takes each node for: a mesh, a point of a kind (its
    // label), a special node (a plain one without children that is not one of
    // the tree's fixed names), or a group.
    nodes.forEach(function (n) {
      var kind = conv.kinds.get(n.record.type) || null;
      n.kindInfo = kind;
      if (kind && kind.follows === 'mesh block') n.kind = 'mesh';
      else if (kind && kind.point) n.kind = kind.label;
      else if (n.children.length === 0 && !conv.structureNames.has(n.record.name)) n.kind = 'special';
      else n.kind = 'group';
    });
    return { nodes: nodes, byNumber: byNumber, roots: roots };
  };

  // The renderer (null when the browser gives no WebGL), the scene, its
  // mirrored root and the camera with its headlight.
  page.createScene = function (canvas) {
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
    return { renderer: renderer, scene: scene, world: world, camera: camera };
  };

  // A group per node, under its parent's.
  page.addNodeGroups = function (nodes, world) {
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
  };

  // The materials of the meshes, with their textures. hooks: render(),
  // addNote(text), loaded() once an image has loaded or failed; pending()
  // counts the images still loading.
  page.materials = function (data, textureImages, hooks) {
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
              function () { --pendingTextures; hooks.render(); hooks.loaded(); },
              undefined,
              function () { --pendingTextures; hooks.addNote(image.file + ': the browser cannot read this image'); hooks.loaded(); });
        } else {
          texture = new THREE.Texture(new THREE.TGALoader().parse(decode(image.data, Uint8Array).buffer));
          texture.needsUpdate = true;
        }
        // Texture coordinates count v from the image's top row.
        texture.flipY = false;
        texture.wrapS = texture.wrapT = THREE.RepeatWrapping;
      } catch (e) {
        hooks.addNote(image.file + ': ' + e.message);
        texture = null;
      }
      textures.set(baseName, texture);
      return texture;
    }

    var cache = new Map();
    function materialFor(meshData) {
      var key = meshData.materialIndex + '/' + meshData.diffuseTexture;
      if (cache.has(key)) return cache.get(key);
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
      cache.set(key, material);
      return material;
    }
    return { materialFor: materialFor, all: cache, pending: function () { return pendingTextures; } };
  };

  // The mesh of every mesh node with a block, in its node's group; the
  // objects, for picking and the model's bounds.
  page.addMeshes = function (data, nodes, materials) {
    var meshObjects = [];
    nodes.forEach(function (n) {
      if (n.kind !== 'mesh' || n.record.mesh === undefined || n.record.mesh < 0) return;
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
      var object = new THREE.Mesh(geometry, materials.materialFor(m));
      object.userData.node = n;
      if (positions.length > 0) n.group.add(object);
      n.mesh = { data: m, object: object, normals: null };
      meshObjects.push(object);
    });
    return meshObjects;
  };

  // The box of the drawn meshes, and of the meshes and every node that is
  // neither a group nor a mesh; the model's radius.
  page.modelBounds = function (nodes, world, meshObjects) {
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
    return { modelBox: modelBox, meshBox: meshBox, modelRadius: modelRadius };
  };

  // The normals of every drawn mesh as short lines, made the first time
  // they are shown.
  page.showNormals = function (nodes, show, length) {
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
  };
})(Y3dPage);
