// SPDX-License-Identifier: GPL-2.0
/*
 * dummy: network devices that count and discard every packet handed to them.
 *
 * A dummy device gives a node an interface to hang addresses and routes on
 * without any hardware behind it.  It transmits into nothing and never
 * receives.  Devices are made at load (numdummies of them) and at any time
 * through rtnetlink with the link kind "dummy".
 */

#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/init.h>
#include <linux/random.h>
#include <linux/netdevice.h>
#include <linux/etherdevice.h>
#include <linux/ethtool.h>
#include <linux/skbuff.h>
#include <linux/version.h>
#include <net/rtnetlink.h>
/* Newer kernels keep the instance-lock helpers, netdev_lockdep_set_classes
 * among them, in a header of their own that netdevice.h no longer pulls in.
 */
#if __has_include(<net/netdev_lock.h>)
#include <net/netdev_lock.h>
#endif

/* From 7.1 a device whose operations run under its instance lock must take
 * address-list changes through the asynchronous rx-mode operation; the old
 * one is deprecated and warns (tainting the kernel) at registration.
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(7, 1, 0)
#define DUMMY_RX_MODE_ASYNC 1
#else
#define DUMMY_RX_MODE_ASYNC 0
#endif

static int numdummies = 1;

/* Nothing to program: a dummy device receives no traffic to filter. */
#if DUMMY_RX_MODE_ASYNC
static int set_multicast_list(struct net_device *dev,
			      struct netdev_hw_addr_list *uc,
			      struct netdev_hw_addr_list *mc)
{
	return 0;
}
#else
static void set_multicast_list(struct net_device *dev)
{
}
#endif

static void dummy_get_stats64(struct net_device *dev,
			      struct rtnl_link_stats64 *stats)
{
	dev_lstats_read(dev, &stats->tx_packets, &stats->tx_bytes);
}

static netdev_tx_t dummy_xmit(struct sk_buff *skb, struct net_device *dev)
{
	dev_lstats_add(dev, skb->len);

	skb_tx_timestamp(skb);
	consume_skb(skb);
	return NETDEV_TX_OK;
}

static int dummy_dev_init(struct net_device *dev)
{
	dev->pcpu_stat_type = NETDEV_PCPU_STAT_LSTATS;

	netdev_lockdep_set_classes(dev);
	return 0;
}

static int dummy_change_carrier(struct net_device *dev, bool new_carrier)
{
	if (new_carrier)
		netif_carrier_on(dev);
	else
		netif_carrier_off(dev);
	return 0;
}

static const struct net_device_ops dummy_netdev_ops = {
	.ndo_init		= dummy_dev_init,
	.ndo_start_xmit		= dummy_xmit,
#if DUMMY_RX_MODE_ASYNC
	.ndo_set_rx_mode_async	= set_multicast_list,
#else
	.ndo_set_rx_mode	= set_multicast_list,
#endif
	.ndo_set_mac_address	= eth_mac_addr,
	.ndo_validate_addr	= eth_validate_addr,
	.ndo_get_stats64	= dummy_get_stats64,
	.ndo_change_carrier	= dummy_change_carrier,
};

static const struct ethtool_ops dummy_ethtool_ops = {
	.get_ts_info		= ethtool_op_get_ts_info,
};

/* A software-assigned unicast address: locally administered, never multicast. */
static void dummy_random_addr(struct net_device *dev)
{
	u8 addr[ETH_ALEN];

	get_random_bytes(addr, ETH_ALEN);
	addr[0] &= 0xfe;
	addr[0] |= 0x02;
	dev_addr_mod(dev, 0, addr, ETH_ALEN);
	dev->addr_assign_type = NET_ADDR_RANDOM;
}

static void dummy_setup(struct net_device *dev)
{
	ether_setup(dev);

	dev->netdev_ops = &dummy_netdev_ops;
	dev->ethtool_ops = &dummy_ethtool_ops;
	dev->needs_free_netdev = true;
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 15, 0)
	dev->request_ops_lock = true;
#endif

	dev->flags |= IFF_NOARP;
	dev->flags &= ~IFF_MULTICAST;
	dev->priv_flags |= IFF_LIVE_ADDR_CHANGE | IFF_NO_QUEUE;
	dev->lltx = true;
	dev->features |= NETIF_F_SG | NETIF_F_FRAGLIST;
	dev->features |= NETIF_F_GSO_SOFTWARE;
	dev->features |= NETIF_F_HW_CSUM | NETIF_F_HIGHDMA;
	dev->features |= NETIF_F_GSO_ENCAP_ALL;
	dev->hw_features |= dev->features;
	dev->hw_enc_features |= dev->features;
	dummy_random_addr(dev);

	dev->min_mtu = 0;
	dev->max_mtu = 0;
}

static int dummy_validate(struct nlattr *tb[], struct nlattr *data[],
			  struct netlink_ext_ack *extack)
{
	if (tb[IFLA_ADDRESS]) {
		if (nla_len(tb[IFLA_ADDRESS]) != ETH_ALEN)
			return -EINVAL;
		if (!is_valid_ether_addr(nla_data(tb[IFLA_ADDRESS])))
			return -EADDRNOTAVAIL;
	}
	return 0;
}

static struct rtnl_link_ops dummy_link_ops __read_mostly = {
	.kind		= "dummy",
	.setup		= dummy_setup,
	.validate	= dummy_validate,
};

/* Number of dummy devices to make at load */
module_param(numdummies, int, 0);
MODULE_PARM_DESC(numdummies, "Number of dummy pseudo devices");

static int __init dummy_init_one(void)
{
	struct net_device *dev_dummy;
	int err;

	dev_dummy = alloc_netdev_mqs(0, "dummy%d", NET_NAME_ENUM, dummy_setup,
				     1, 1);
	if (!dev_dummy)
		return -ENOMEM;

	dev_dummy->rtnl_link_ops = &dummy_link_ops;
	err = register_netdevice(dev_dummy);
	if (err < 0)
		free_netdev(dev_dummy);
	return err;
}

static int __init dummy_init_module(void)
{
	int i, err = 0;

	err = rtnl_link_register(&dummy_link_ops);
	if (err < 0)
		return err;

	rtnl_lock();
	for (i = 0; i < numdummies && !err; i++)
		err = dummy_init_one();
	rtnl_unlock();

	/* Unregistering the link kind also removes the devices made so far. */
	if (err < 0)
		rtnl_link_unregister(&dummy_link_ops);

	return err;
}

static void __exit dummy_cleanup_module(void)
{
	rtnl_link_unregister(&dummy_link_ops);
}

module_init(dummy_init_module);
module_exit(dummy_cleanup_module);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Dummy netdevice driver which discards all packets sent to it");
MODULE_ALIAS_RTNL_LINK("dummy");
